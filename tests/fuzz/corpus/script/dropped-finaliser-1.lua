fz:hook(function(o) local t = {} for i = 1, 1e3 do t[i] = fz:new(h) t[i].vaeue = strin1, 1e3 do t[i] = fz:new(h) t[i].vaeue = string.rep('x', i) end
nctg.rep('x', i) end
nction() return fz.x end) fz:knob('all', 5) return ok, e, fz.depth
