# The SDK that `make install` puts beside the command, for plug-ins built outside this tree:
#   include/                      CorvenaApi's and the platform services' headers (and the
#                                 generated ones of build/include/)
#   lib/libCorvena*.so.*          CorvenaApi and the platform services (libCorvenaApi,
#                                 libCorvenaPlatformCore, ...; SONAME libCorvena*.so.0.1)
#   lib/cmake/CorvenaApi/         find_package(CorvenaApi): the targets CorvenaApi::CorvenaApi,
#                                 CorvenaApi::Platform*, and corvena_add_plugin (Corvena.cmake)
#   lib/pkgconfig/CorvenaApi.pc   the same for pkg-config
# Included last by the top CMakeLists.txt, once every library is known.
include(CMakePackageConfigHelpers)

set(CORVENA_PACKAGE_DIR lib/cmake/CorvenaApi)
set(CORVENA_SDK_LIBDIR lib)
set(CORVENA_SDK_INCLUDEDIR include)
install(DIRECTORY ${CMAKE_BINARY_DIR}/include/ DESTINATION include OPTIONAL)
get_property(CORVENA_LIBRARIES GLOBAL PROPERTY CORVENA_LIBRARIES)
# The libraries' include folders (in the sources, in the build) hold for this build only;
# installed, include/ does.
foreach(library ${CORVENA_LIBRARIES})
  get_target_property(dirs ${library} INTERFACE_INCLUDE_DIRECTORIES)
  if(NOT dirs)
    continue()
  endif()
  set(wrapped)
  foreach(dir IN LISTS dirs)
    if(dir MATCHES "^\\$<")
      list(APPEND wrapped "${dir}")
    else()
      list(APPEND wrapped "$<BUILD_INTERFACE:${dir}>")
    endif()
  endforeach()
  set_property(TARGET ${library} PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${wrapped}")
endforeach()
install(EXPORT CorvenaApiTargets NAMESPACE CorvenaApi:: DESTINATION ${CORVENA_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/CorvenaApiConfig.cmake.in
  ${CMAKE_BINARY_DIR}/sdk/CorvenaApiConfig.cmake
  INSTALL_DESTINATION ${CORVENA_PACKAGE_DIR}
  PATH_VARS CORVENA_SDK_LIBDIR CORVENA_SDK_INCLUDEDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/sdk/CorvenaApiConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES
  ${CMAKE_BINARY_DIR}/sdk/CorvenaApiConfig.cmake
  ${CMAKE_BINARY_DIR}/sdk/CorvenaApiConfigVersion.cmake
  ${CMAKE_CURRENT_LIST_DIR}/Corvena.cmake
  ${CMAKE_CURRENT_LIST_DIR}/corvena-plugin.map
  DESTINATION ${CORVENA_PACKAGE_DIR})

# The pkg-config file finds its prefix from where it stands, so any --prefix holds.
set(CORVENA_PC_LIBS "")
set(libraries ${CORVENA_LIBRARIES})
list(REVERSE libraries)  # CorvenaApi before the services it uses
foreach(library ${libraries})
  get_target_property(file_name ${library} OUTPUT_NAME)
  string(APPEND CORVENA_PC_LIBS " -l${file_name}")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/CorvenaApi.pc.in ${CMAKE_BINARY_DIR}/sdk/CorvenaApi.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/sdk/CorvenaApi.pc DESTINATION lib/pkgconfig)
