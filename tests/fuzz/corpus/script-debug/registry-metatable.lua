local r = debug.getregistry()
setmetatable(r, {__index = function(t, k) error('read ' .. tostring(k)) end, __newindex = function(t, k) error('write ' .. tostring(k)) end})
r.__stringtable = nil r.__luauserobj_meta__ = nil
local ok, e = pcall(function() local o = fz:new(5) fz:keep(1, o) return o.x, fz:echo('fresh'), fz:walk({a = 1, 'b'}) end)
collectgarbage()
return ok, e, pcall(fz.get, fz, {}, 'k')
