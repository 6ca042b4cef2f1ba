# Lua 5.2 as the target Lua::Lua: Debian's liblua5.2 through pkg-config, or,
# on Windows, lua52.dll built by scripts/windows.sh into ZOV_WINDOWS_LUA_DIR.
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
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LUA REQUIRED IMPORTED_TARGET GLOBAL lua5.2)
  add_library(Lua::Lua ALIAS PkgConfig::LUA)
  set(ZOV_LUA_INCLUDE_DIRS ${LUA_INCLUDE_DIRS})
endif()
