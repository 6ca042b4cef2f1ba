# zov_add_module(NAME [PLAIN] [OUTPUT_DIRECTORY DIR] [SOURCES] FILE...)
#
# Builds the module library NAME.dll (that name on every system) from the
# files given, with hidden visibility: only what ZOV_MODULE_API marks leaves
# the library.  A protocol module compiles against the public headers.  A
# PLAIN Lua C module also gets Lua's headers and links no Lua library: it
# takes the interpreter's symbols from the host that loads it.
function(zov_add_module name)
  cmake_parse_arguments(PARSE_ARGV 1 ZOV "PLAIN" "OUTPUT_DIRECTORY" "SOURCES")
  set(sources ${ZOV_SOURCES} ${ZOV_UNPARSED_ARGUMENTS})
  if(NOT sources)
    message(FATAL_ERROR "zov_add_module(${name}): no source files")
  endif()
  add_library(${name} MODULE ${sources})
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".dll"
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(ZOV_OUTPUT_DIRECTORY)
    set_target_properties(${name} PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY ${ZOV_OUTPUT_DIRECTORY}
      RUNTIME_OUTPUT_DIRECTORY ${ZOV_OUTPUT_DIRECTORY})
  endif()
  target_link_libraries(${name} PRIVATE zovModule::headers)
  if(ZOV_PLAIN AND WIN32)
    target_link_libraries(${name} PRIVATE zovModule::lua)  # a DLL imports Lua
  elseif(ZOV_PLAIN)
    target_include_directories(${name} PRIVATE
      $<TARGET_PROPERTY:zovModule::lua,INTERFACE_INCLUDE_DIRECTORIES>)
  endif()
endfunction()
