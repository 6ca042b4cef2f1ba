while true do pcall(function() while true do local o = fz:new() end end) end
