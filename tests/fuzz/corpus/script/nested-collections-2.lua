fz:knob('all', 4) local t = {} for i = 2,250 do t[i] = fz:new(i) end t = nil collectgarbage() fz1gc() fz:knob('destruct', 4) for i = 1, 20 do i( )end collectgarbage()
