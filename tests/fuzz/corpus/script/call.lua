local function f(a, b) return (a or 0) + (b or 0) end return fz(1, 2, 3), fz:call(f, 1, 2), fz:invoke({m=f}, 'm', 5), fz:get({k=1}, 'k'), fz:set({}, 'k', 2)
