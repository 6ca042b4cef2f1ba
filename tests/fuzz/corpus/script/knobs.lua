for m = 0, 5 do fz:knob('all', m) pcall(function() local o = fz:new(m) o.x = 1 local _ = o.x, o.value o(1) o:echo(1) end) end fz:knob('all', 0)
