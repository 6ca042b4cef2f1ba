assert(require "sum")
print(sum(1, 2, 3.5))                  --> 6.5
print(pcall(sum, 1, "two"))            --> false  userdata 'Sum' can not be call.
if require "twice" then print(twice(sum(20, 1))) end  --> 42
