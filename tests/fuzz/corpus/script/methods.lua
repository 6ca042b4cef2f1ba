local o = fz:new(2) o.x = o.x * 2 local t = {1,2,3,k='v'} return fz:echo(o), fz:len(t), fz:walk(t), fz:all(t, 4), fz:has(o, 'x'), fz:class(t), fz:class(print)
