# cmake --install: libraries, headers, zovhost, the example modules, and the
# CMake and pkg-config packages that out-of-tree modules and hosts use.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZOV_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zovModule)
file(RELATIVE_PATH zov_lib_from_bin
  ${CMAKE_INSTALL_PREFIX}/bin ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})

if(NOT WIN32)
  # libzovModule.so.0 -> libzovModule.so.0.1.0, with libzovModule.so for the linker.
  set_target_properties(zovModule zovScript PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  # A Lua of our own build (ZOV_LUA_ROOT) is outside the system's folders.
  set(zov_lua_rpath "")
  if(ZOV_LUA_ROOT)
    set(zov_lua_rpath ${ZOV_LUA_ROOT}/lib)
  endif()
  set_target_properties(zovModule PROPERTIES INSTALL_RPATH "$ORIGIN;${zov_lua_rpath}")
  set_target_properties(zovScript PROPERTIES INSTALL_RPATH "${zov_lua_rpath}")
  set_target_properties(zovhost PROPERTIES INSTALL_RPATH "$ORIGIN/${zov_lib_from_bin};${zov_lua_rpath}")
endif()
set_target_properties(zovHeaders PROPERTIES EXPORT_NAME headers)

install(TARGETS zovHeaders zovModule zovScript EXPORT zovModuleTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION bin)
install(TARGETS zovhost RUNTIME DESTINATION bin)
install(TARGETS greet counter stack LIBRARY DESTINATION ${ZOV_MODULE_INSTALL_DIR})
# A host program to start from, beside the examples' modules.
install(FILES examples/host/host.c DESTINATION ${CMAKE_INSTALL_DATADIR}/zovmodule/examples/host)
install(FILES include/zovModule.h include/zovScript.h ${ZOV_GENERATED_INCLUDE_DIR}/zovVersion.h
  DESTINATION include)
install(DIRECTORY include/zov DESTINATION include)

# The Lua the package hands on: Debian's through pkg-config, or one found
# by its paths (a Lua of our own build, or lua52.dll on Windows).
set(ZOV_PACKAGE_LUA_PC "")
set(ZOV_PACKAGE_LUA_INCLUDE_DIR "")
set(ZOV_PACKAGE_LUA_LIBRARY "")
if(WIN32)
  set(ZOV_PACKAGE_LUA_INCLUDE_DIR ${ZOV_WINDOWS_LUA_DIR}/include)
  set(ZOV_PACKAGE_LUA_LIBRARY ${ZOV_LUA_IMPLIB})
elseif(ZOV_LUA_ROOT)
  set(ZOV_PACKAGE_LUA_INCLUDE_DIR ${ZOV_LUA_ROOT}/include)
  set(ZOV_PACKAGE_LUA_LIBRARY ${ZOV_LUA_LIBRARY})
elseif(ZOV_LUA_CXX)
  set(ZOV_PACKAGE_LUA_PC lua5.2-c++)
else()
  set(ZOV_PACKAGE_LUA_PC lua5.2)
endif()

install(EXPORT zovModuleTargets NAMESPACE zovModule:: DESTINATION ${ZOV_CMAKE_INSTALL_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/package/zovModuleConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/zovModuleConfig.cmake
  INSTALL_DESTINATION ${ZOV_CMAKE_INSTALL_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/zovModuleConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/package/zovModuleConfig.cmake
  ${PROJECT_BINARY_DIR}/package/zovModuleConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/package/zovAddModule.cmake
  DESTINATION ${ZOV_CMAKE_INSTALL_DIR})

if(NOT WIN32)
  file(RELATIVE_PATH zov_prefix_from_pc
    ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" zov_prefix_from_pc "${zov_prefix_from_pc}")
  if(ZOV_PACKAGE_LUA_PC)
    set(zov_pc_requires "Requires: ${ZOV_PACKAGE_LUA_PC}")
    set(zov_pc_lua_cflags "")
    set(zov_pc_lua_libs "")
  else()
    get_filename_component(zov_lua_libdir ${ZOV_PACKAGE_LUA_LIBRARY} DIRECTORY)
    set(zov_pc_requires "")
    set(zov_pc_lua_cflags " -I${ZOV_PACKAGE_LUA_INCLUDE_DIR}")
    set(zov_pc_lua_libs " -L${zov_lua_libdir} -llua5.2")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/package/zovmodule.pc.in
    ${PROJECT_BINARY_DIR}/package/zovmodule.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/zovmodule.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()
