local o = fz:new(6) fz:keep(1, o) local mt = getmetatable(o)
mt.__gc = nil mt.__index = function() return 'mine' end
local p = fz:new(7) p = nil collectgarbage()
mt.__gc = function() end
local q = fz:new(8) fz:drop(1) o = nil q = nil collectgarbage()
debug.setmetatable(fz, {}) collectgarbage()
return pcall(function() return fz.x, fz:new(9) end)
