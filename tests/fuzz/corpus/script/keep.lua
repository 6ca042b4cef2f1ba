local t = {fz, {}, 'a'} fz:keep(1, t) t[4] = fz:kept(1) fz:keep(2, fz) fz:drop(1) fz:hook(print) fz:hook() return fz:kept(2) == fz
