local o = fz:new(1) local mt = getmetatable(o) if type(mt) == 'table' and mt.__gc then mt.__gc(o) end return pcall(function() return o.x end)
