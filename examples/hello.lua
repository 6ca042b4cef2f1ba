-- Loads a plain module and a protocol module from the module directory,
-- then uses the native object the protocol module publishes.
print("require 'greet'   ->", require "greet")
print(greet.hello("zovModule"))

print("require 'counter' ->", require "counter")
print("require 'counter' again ->", require "counter")
print("require 'missing' ->", require "missing")

counter.value = 10                 -- a property written
print("counter.value    =", counter.value)
print("counter:add(5)   =", counter:add(5))   -- a method, colon syntax
print("counter.add(2)   =", counter.add(2))   -- the same method, dot syntax
print("counter()        =", counter())        -- the object called
counter.note = "scripts may keep their own fields"
print("counter.note     =", counter.note)
local ok, err = pcall(function() counter.add = 1 end)
print("pcall(counter.add = 1) ->", ok, err)
ok, err = pcall(function() counter.value = "ten" end)
print("pcall(counter.value = 'ten') ->", ok, err)
counter:reset()
print("after reset      =", counter.value)
