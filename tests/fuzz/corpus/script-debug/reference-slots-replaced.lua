local r = debug.getregistry() local o = fz:new(3) fz:keep(1, o) o.v = 'x'
for k, v in pairs(r) do
  if type(k) == 'number' and (v == r.__stringtable or v == r.__luauserobj_weak__ or v == r.__luauserobj_meta__) then r[k] = {} end
end
collectgarbage()
return pcall(function() return o.x, fz:new(4).x, fz:echo('t'), fz.v end)
