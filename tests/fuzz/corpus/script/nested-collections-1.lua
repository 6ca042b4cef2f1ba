fz:knob() fz:gc() fz:knob('destruct', 4) for  t =1, 130 do fz:new(i) end collectgarbage()
