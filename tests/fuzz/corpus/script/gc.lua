fz:knob('all', 4) local t = {} for i = 1, 50 do t[i] = fz:new(i) end t = nil collectgarbage() fz:gc() fz:knob('destruct', 4) for i = 1, 20 do fz:new(i) end collectgarbage()
