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
  set_target_properties(zovModule PROPERTIES INSTALL_RPATH "$ORIGIN")
  set_target_properties(zovhost PROPERTIES INSTALL_RPATH "$ORIGIN/${zov_lib_from_bin}")
endif()
set_target_properties(zovHeaders PROPERTIES EXPORT_NAME headers)

install(TARGETS zovHeaders zovModule zovScript EXPORT zovModuleTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION bin)
install(TARGETS zovhost RUNTIME DESTINATION bin)
install(TARGETS greet counter LIBRARY DESTINATION ${ZOV_MODULE_INSTALL_DIR})
install(FILES include/zovModule.h include/zovScript.h ${ZOV_GENERATED_INCLUDE_DIR}/zovVersion.h
  DESTINATION include)
install(DIRECTORY include/zov DESTINATION include)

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
  configure_file(${PROJECT_SOURCE_DIR}/cmake/package/zovmodule.pc.in
    ${PROJECT_BINARY_DIR}/package/zovmodule.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/zovmodule.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()
