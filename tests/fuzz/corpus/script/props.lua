fz.x = 3 local a = fz.x + 1 fz.value = {1,2,fz} local v = fz.value fz.value = 'text' return fz.name, fz.self == fz, fz.depth
