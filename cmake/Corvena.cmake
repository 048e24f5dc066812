# Shared helpers for the project's targets.

# corvena_add_library(NAME SOURCES...): a shared library of the host side (CorvenaApi, a
# platform service). Its symbols stay visible: plug-ins link against it.
function(corvena_add_library name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
    INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${name} LIBRARY DESTINATION lib)
endfunction()

# corvena_add_test(NAME SOURCES... LIBS libs...): a GoogleTest program run by ctest.
function(corvena_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} CorvenaTesting GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    CORVENA_BUNDLE_DIR="${CORVENA_BUNDLE_DIR}"
    CORVENA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    CORVENA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(TARGET corvena OR NOT CMAKE_CURRENT_SOURCE_DIR MATCHES "/platform")
    add_dependencies(${name} corvena)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# corvena_add_plugin(NAME KIND [LIBS libs...]): the plug-in in bundles/KIND/NAME.
#   NAME.cpp (and NAME.h) build once, as an object library, into
#   - the module lib/corvena/KIND/NAME/NAME.so, which exports only its entry point, and
#   - the test program NAME_test from NAME_test.cpp, which also loads the built module.
#   A resources/ folder beside the sources is copied next to the module.
function(corvena_add_plugin name kind)
  cmake_parse_arguments(P "" "" "LIBS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${kind}/${name})
  if(NOT EXISTS ${dir}/${name}.cpp)
    message(WARNING "plug-in ${name}: ${kind}/${name}/${name}.cpp is missing; not built")
    return()
  endif()
  add_library(${name}_objects OBJECT ${dir}/${name}.cpp)
  target_include_directories(${name}_objects PUBLIC ${dir})
  target_link_libraries(${name}_objects PUBLIC CorvenaApi ${P_LIBS})
  set_target_properties(${name}_objects PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

  add_library(${name} MODULE $<TARGET_OBJECTS:${name}_objects>)
  target_link_libraries(${name} PRIVATE CorvenaApi ${P_LIBS})
  set_target_properties(${name} PROPERTIES
    PREFIX "" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${CORVENA_BUNDLE_DIR}/${kind}/${name}
    INSTALL_RPATH "$ORIGIN/../../..")
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  install(TARGETS ${name} LIBRARY DESTINATION lib/corvena/${kind}/${name})
  if(EXISTS ${dir}/resources)
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${dir}/resources ${CORVENA_BUNDLE_DIR}/${kind}/${name}/resources)
    install(DIRECTORY ${dir}/resources DESTINATION lib/corvena/${kind}/${name})
  endif()
  set_property(GLOBAL APPEND PROPERTY CORVENA_PLUGINS ${name})

  if(EXISTS ${dir}/${name}_test.cpp)
    corvena_add_test(${name}_test SOURCES ${dir}/${name}_test.cpp LIBS ${name}_objects)
    add_dependencies(${name}_test ${name})
  endif()
endfunction()

# corvena_add_benchmark(NAME SOURCES... LIBS libs...): a Google Benchmark program in bench/,
# run by `make bench` (scripts/bench), not by ctest.
function(corvena_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE
    CORVENA_BUNDLE_DIR="${CORVENA_BUNDLE_DIR}"
    CORVENA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    CORVENA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
