local ok, e = pcall(fz.raise, fz, 'boom') fz:knob('getProperty', 3) ok, e = pcall(function() return fz.x end) fz:knob('all', 0) return ok, e
