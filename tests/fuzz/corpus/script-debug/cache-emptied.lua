local keep = fz:new(1) keep.note = 'held'
local w = debug.getregistry().__luauserobj_weak__ for k in pairs(w) do w[k] = nil end
local again = fz:new(2) fz:keep(1, keep) collectgarbage()
return keep.x, keep.note, again.x, fz:kept(1) == keep
