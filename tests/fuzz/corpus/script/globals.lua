local o = fz:new(5) fz:global('obj', o) local x = obj.x fz:unglobal('obj', o) setmetatable(_G, {__newindex = error, __index = error}) return pcall(fz.global, fz, 'other', o)
