# A module library is <name>.dll on every system, in a module directory.
function(zov_add_module name output_dir)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".dll"
    LIBRARY_OUTPUT_DIRECTORY ${output_dir})
  target_link_libraries(${name} PRIVATE zovHeaders)
endfunction()

# A plain Lua C module takes the interpreter's symbols from the host process,
# as the modules Debian ships do; on Windows it imports them from lua52.dll.
function(zov_add_plain_module name output_dir)
  zov_add_module(${name} ${output_dir} ${ARGN})
  if(WIN32)
    target_link_libraries(${name} PRIVATE Lua::Lua)
  else()
    target_include_directories(${name} PRIVATE ${ZOV_LUA_INCLUDE_DIRS})
  endif()
endfunction()
