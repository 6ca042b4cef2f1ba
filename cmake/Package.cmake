# The version and the layout that the build tree and an installed tree share.

# The version macros of the public header come from project(VERSION).
configure_file(${PROJECT_SOURCE_DIR}/include/zovVersion.h.in
  ${PROJECT_BINARY_DIR}/include/zovVersion.h @ONLY)
set(ZOV_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)

# Programs sit in bin/, module libraries in lib/zovmodule/, in the build tree
# and after install alike, so that zovhost finds the modules beside it by one
# relative path in both.
set(ZOV_MODULE_INSTALL_DIR lib/zovmodule)
set(ZOV_MODULE_OUTPUT_DIR ${PROJECT_BINARY_DIR}/${ZOV_MODULE_INSTALL_DIR})
file(RELATIVE_PATH ZOV_MODULE_DIR_FROM_BIN ${PROJECT_BINARY_DIR}/bin ${ZOV_MODULE_OUTPUT_DIR})

# The public headers: what a module author compiles against.
add_library(zovHeaders INTERFACE)
target_include_directories(zovHeaders INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<BUILD_INTERFACE:${ZOV_GENERATED_INCLUDE_DIR}>
  $<INSTALL_INTERFACE:include>)

# Lua as the runtime and the script library pass it on: Lua::Lua in the
# build, the package's own zovModule::lua once installed (the config file
# makes it from the same Lua the build used).
set(ZOV_LUA_USAGE "$<BUILD_INTERFACE:Lua::Lua>" "$<INSTALL_INTERFACE:zovModule::lua>")
