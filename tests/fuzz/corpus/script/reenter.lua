fz:hook(function(o) return o.x end) fz:knob('getProperty', 5) fz:limit(0) local ok, e = pcall(function() return fz.x end) fz:knob('all', 0) return ok, e, fz.depth
