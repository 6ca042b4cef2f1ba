# Lua 5.2 as the target Lua::Lua: Debian's liblua5.2 through pkg-config; or
# Debian's Lua built as C++ (ZOV_LUA_CXX: errors are C++ exceptions); or a
# Lua of our own build under ZOV_LUA_ROOT (include/, lib/liblua5.2.so: the
# API-checking one of scripts/apicheck.sh); or, on Windows, lua52.dll built
# by scripts/windows.sh into ZOV_WINDOWS_LUA_DIR.
option(ZOV_LUA_CXX "Use Debian's Lua 5.2 built as C++ (liblua5.2-c++)" OFF)
set(ZOV_LUA_ROOT "" CACHE PATH "A Lua 5.2 of our own build: include/ and lib/liblua5.2.so")
if(WIN32)
  set(ZOV_WINDOWS_LUA_DIR "" CACHE PATH "lua52.dll with its import library and headers (bin/, lib/, include/)")
  find_file(ZOV_LUA_DLL lua52.dll PATHS ${ZOV_WINDOWS_LUA_DIR}/bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_library(ZOV_LUA_IMPLIB lua52 PATHS ${ZOV_WINDOWS_LUA_DIR}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT ZOV_LUA_DLL OR NOT ZOV_LUA_IMPLIB)
    message(FATAL_ERROR "lua52.dll not found under ZOV_WINDOWS_LUA_DIR (${ZOV_WINDOWS_LUA_DIR}): run scripts/windows.sh")
  endif()
  add_library(Lua::Lua SHARED IMPORTED)
  set_target_properties(Lua::Lua PROPERTIES
    IMPORTED_LOCATION ${ZOV_LUA_DLL}
    IMPORTED_IMPLIB ${ZOV_LUA_IMPLIB}
    INTERFACE_INCLUDE_DIRECTORIES ${ZOV_WINDOWS_LUA_DIR}/include)
  set(ZOV_LUA_INCLUDE_DIRS ${ZOV_WINDOWS_LUA_DIR}/include)
elseif(ZOV_LUA_ROOT)
  find_library(ZOV_LUA_LIBRARY lua5.2 PATHS ${ZOV_LUA_ROOT}/lib NO_DEFAULT_PATH)
  if(NOT ZOV_LUA_LIBRARY OR NOT EXISTS ${ZOV_LUA_ROOT}/include/lua.h)
    message(FATAL_ERROR "no Lua under ZOV_LUA_ROOT (${ZOV_LUA_ROOT})")
  endif()
  add_library(Lua::Lua SHARED IMPORTED)
  set_target_properties(Lua::Lua PROPERTIES
    IMPORTED_LOCATION ${ZOV_LUA_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${ZOV_LUA_ROOT}/include)
  set(ZOV_LUA_INCLUDE_DIRS ${ZOV_LUA_ROOT}/include)
else()
  find_package(PkgConfig REQUIRED)
  if(ZOV_LUA_CXX)
    pkg_check_modules(LUA REQUIRED IMPORTED_TARGET GLOBAL lua5.2-c++)
  else()
    pkg_check_modules(LUA REQUIRED IMPORTED_TARGET GLOBAL lua5.2)
  endif()
  add_library(Lua::Lua ALIAS PkgConfig::LUA)
  set(ZOV_LUA_INCLUDE_DIRS ${LUA_INCLUDE_DIRS})
endif()
