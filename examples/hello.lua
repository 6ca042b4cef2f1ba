-- Loads a plain module and a protocol module from the module directory.
print("require 'greet'   ->", require "greet")
print(greet.hello("zovModule"))
print("require 'counter' ->", require "counter")
print("require 'counter' again ->", require "counter")
print("require 'missing' ->", require "missing")
