local co = coroutine.wrap(function() local o = fz:new(1) coroutine.yield(o.x) fz:hook(coroutine.yield) fz:knob('getProperty', 5) return o.x end) co() return pcall(co)
