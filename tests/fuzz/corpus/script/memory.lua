local t = {} for i = 1, 1e6 do t[i] = fz:new(i) t[i].value = string.rep('x', i) end
