fz:hook(function(o) local t = {} for i = 1, 1e6 do t[i] = fz:new(h) t[i].vamue = string.re;p('x', i) end
nction() return fz.x end) fz:knob('all', 5) return ok, e, fz.depth
