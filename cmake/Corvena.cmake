# Shared helpers for the project's targets. Installed with the SDK (lib/cmake/CorvenaApi/), where
# find_package(CorvenaApi) includes it for corvena_add_plugin and corvena_add_plugins; the other
# helpers serve this tree only.

# corvena_warnings(TARGET): the project's warnings on the target's own sources (with
# CORVENA_WERROR, as errors). Every helper below sets them on what it makes; a target made
# without a helper calls it itself. Plug-ins built against the installed SDK get none: their
# author chooses.
function(corvena_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${CORVENA_WERROR}>:-Werror>)
endfunction()

# corvena_build_paths(TARGET): the build's folders as the target's compile definitions, for
# programs that find what the build made (tests, benchmarks, their helpers):
# CORVENA_BUNDLE_DIR (the modules), CORVENA_SOURCE_DIR, CORVENA_BINARY_DIR.
function(corvena_build_paths target)
  target_compile_definitions(${target} PRIVATE
    CORVENA_BUNDLE_DIR="${CORVENA_BUNDLE_DIR}"
    CORVENA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    CORVENA_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()

# corvena_add_library(NAME SOURCES...): a shared library of the host side (CorvenaApi, a
# platform service). Its symbols stay visible: plug-ins link against it.
# Installed with its headers (the folder include/ beside its CMakeLists.txt) into the SDK:
# the CMake package CorvenaApi (target CorvenaApi::NAME) and the pkg-config file.
# Its file bears the project's prefix (libCorvenaPlatformCore.so; CorvenaApi has it already),
# as it lands in PREFIX/lib beside other software's, and a SONAME with the version whose ABI it
# keeps: libCorvenaPlatformCore.so.0.1 below 1.0 (where a minor version may break it), then the
# major version alone.
function(corvena_add_library name)
  add_library(${name} SHARED ${ARGN})
  corvena_warnings(${name})
  if(name MATCHES "^Corvena")
    set(file_name ${name})
  else()
    set(file_name Corvena${name})
  endif()
  if(PROJECT_VERSION_MAJOR EQUAL 0)
    set(soversion ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
  else()
    set(soversion ${PROJECT_VERSION_MAJOR})
  endif()
  set_target_properties(${name} PROPERTIES
    OUTPUT_NAME ${file_name}
    VERSION ${PROJECT_VERSION}
    SOVERSION ${soversion}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
    INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${name} EXPORT CorvenaApiTargets LIBRARY DESTINATION lib INCLUDES DESTINATION include)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/ DESTINATION include)
  endif()
  set_property(GLOBAL APPEND PROPERTY CORVENA_LIBRARIES ${name})
endfunction()

# corvena_add_test(NAME SOURCES... LIBS libs... [DEPENDS targets...]): a GoogleTest program run by
# ctest, with the test harness (CorvenaTesting), built after the command and the targets it
# DEPENDS on (the modules it loads, fixtures); nothing when the tests are not built
# (CORVENA_TESTS off).
function(corvena_add_test name)
  if(NOT CORVENA_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} CorvenaTesting GTest::gtest GTest::gtest_main)
  corvena_warnings(${name})
  corvena_build_paths(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(TARGET corvena OR NOT CMAKE_CURRENT_SOURCE_DIR MATCHES "/platform")
    add_dependencies(${name} corvena)
  endif()
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 300)
endfunction()

# The folder of this file: the version script of the modules stands beside it, in the source
# tree and in the installed CMake package alike.
set(CORVENA_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# Found as the installed package (CorvenaApiConfig.cmake sets CORVENA_API_LIBDIR first): the
# plug-ins' tests run by ctest in the caller's build. Here, not in corvena_add_plugin: testing is
# enabled for a folder only from its own scope, never from a function.
if(CORVENA_API_LIBDIR AND NOT CORVENA_TESTS STREQUAL "OFF")
  enable_testing()
endif()

# The modules a build made stay in its bundle folder when their plug-in's folder is deleted,
# and corvena would go on loading them: once the whole project is configured (and again at each
# reconfigure, which deleting a plug-in's sources starts), every KIND/NAME/ of a bundle folder
# that holds NAME.so of no plug-in of this build goes.
function(_corvena_keep_module_folder bundles folder)
  get_property(dirs GLOBAL PROPERTY CORVENA_MODULE_BUNDLE_DIRS)
  if(NOT bundles IN_LIST dirs)
    set_property(GLOBAL APPEND PROPERTY CORVENA_MODULE_BUNDLE_DIRS ${bundles})
  endif()
  set_property(GLOBAL APPEND PROPERTY CORVENA_MODULE_FOLDERS ${bundles}/${folder})
  get_property(deferred GLOBAL PROPERTY CORVENA_MODULE_PRUNE_DEFERRED)
  if(NOT deferred)
    set_property(GLOBAL PROPERTY CORVENA_MODULE_PRUNE_DEFERRED ON)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _corvena_prune_module_folders)
  endif()
endfunction()

function(_corvena_prune_module_folders)
  get_property(dirs GLOBAL PROPERTY CORVENA_MODULE_BUNDLE_DIRS)
  get_property(kept GLOBAL PROPERTY CORVENA_MODULE_FOLDERS)
  foreach(bundles IN LISTS dirs)
    foreach(kind Functions ContainerViews ChildViews Players)
      file(GLOB folders LIST_DIRECTORIES true ${bundles}/${kind}/*)
      foreach(folder IN LISTS folders)
        get_filename_component(name ${folder} NAME)
        if(IS_DIRECTORY ${folder} AND EXISTS ${folder}/${name}.so AND NOT folder IN_LIST kept)
          message(STATUS "Removing the module of a plug-in that is gone: ${folder}")
          file(REMOVE_RECURSE ${folder})
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()

# corvena_add_plugin(NAME KIND [SOURCE_DIR DIR] [LIBS libs...]): the plug-in in DIR, by default
# KIND/NAME below the calling CMakeLists.txt when that folder holds NAME.cpp, else the calling
# folder itself (an out-of-tree plug-in built against the installed package).
#   The folder's .cpp files other than *_test.cpp build once, as the object library NAME_objects
#   (which the benchmarks link), into
#   - the module KIND/NAME/NAME.so below CORVENA_BUNDLE_DIR, which exports only its entry point
#     (corvena-plugin.map), and
#   - the test program NAME_test from the *_test.cpp files, which also loads the built module
#     (in the tree, when tests are built).
#   A resources/ folder beside the sources is copied next to the module.
#   An optional plugin.cmake in the folder is included last, with PLUGIN_NAME, PLUGIN_KIND and
#   PLUGIN_DIR set, to add what the plug-in needs, e.g.
#     target_link_libraries(${PLUGIN_NAME}_objects PUBLIC PlatformDialogs)
#   The test program is there only when tests are built: if(TARGET ${PLUGIN_NAME}_test) first.
function(corvena_add_plugin name kind)
  cmake_parse_arguments(P "" "SOURCE_DIR" "LIBS" ${ARGN})
  if(TARGET ${name})
    # Found twice (an explicit call beside the discovery): only its libraries are new.
    target_link_libraries(${name}_objects PUBLIC ${P_LIBS})
    return()
  endif()
  if(P_SOURCE_DIR)
    set(dir ${P_SOURCE_DIR})
  elseif(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${kind}/${name}/${name}.cpp)
    set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${kind}/${name})
  else()
    set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT EXISTS ${dir}/${name}.cpp)
    message(FATAL_ERROR "plug-in ${name}: ${dir}/${name}.cpp is missing")
  endif()
  if(NOT kind MATCHES "^(Functions|ContainerViews|ChildViews|Players)$")
    message(FATAL_ERROR "plug-in ${name}: kind ${kind} is none of Functions, ContainerViews, ChildViews, Players")
  endif()
  if(NOT CORVENA_BUNDLE_DIR)
    set(CORVENA_BUNDLE_DIR ${CMAKE_BINARY_DIR}/bundles)
  endif()
  if(TARGET CorvenaApi)
    set(api CorvenaApi)
  else()
    set(api CorvenaApi::CorvenaApi)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()

  add_library(${name}_objects OBJECT ${sources})
  if(TARGET CorvenaApi)
    corvena_warnings(${name}_objects)
  endif()
  target_include_directories(${name}_objects PUBLIC ${dir})
  target_link_libraries(${name}_objects PUBLIC ${api} ${P_LIBS})
  set_target_properties(${name}_objects PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON POSITION_INDEPENDENT_CODE ON)

  add_library(${name} MODULE)
  target_link_libraries(${name} PRIVATE ${name}_objects)
  set_target_properties(${name} PROPERTIES
    PREFIX "" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${CORVENA_BUNDLE_DIR}/${kind}/${name}
    LINK_DEPENDS ${CORVENA_CMAKE_DIR}/corvena-plugin.map)
  if(TARGET CorvenaApi)
    set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN/../../..")
  else()
    set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN/../../..;${CORVENA_API_LIBDIR}")
  endif()
  target_link_options(${name} PRIVATE -Wl,--no-undefined -Wl,--version-script=${CORVENA_CMAKE_DIR}/corvena-plugin.map)
  install(TARGETS ${name} LIBRARY DESTINATION lib/corvena/${kind}/${name})
  if(EXISTS ${dir}/resources)
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${dir}/resources ${CORVENA_BUNDLE_DIR}/${kind}/${name}/resources)
    install(DIRECTORY ${dir}/resources DESTINATION lib/corvena/${kind}/${name})
  endif()
  set_property(GLOBAL APPEND PROPERTY CORVENA_PLUGINS ${name})
  _corvena_keep_module_folder(${CORVENA_BUNDLE_DIR} ${kind}/${name})

  if(tests AND TARGET CorvenaTesting)
    corvena_add_test(${name}_test SOURCES ${tests} LIBS ${name}_objects DEPENDS ${name})
  elseif(tests AND NOT TARGET CorvenaApi AND NOT CORVENA_TESTS STREQUAL "OFF")
    # Outside the tree: the test against the installed SDK and GoogleTest alone, run by ctest in
    # the caller's build (without GoogleTest, the module is built and its test left out).
    find_package(GTest QUIET)
    if(GTest_FOUND)
      include(GoogleTest)
      add_executable(${name}_test ${tests})
      target_link_libraries(${name}_test PRIVATE ${name}_objects GTest::gtest GTest::gtest_main)
      target_compile_definitions(${name}_test PRIVATE CORVENA_BUNDLE_DIR="${CORVENA_BUNDLE_DIR}")
      add_dependencies(${name}_test ${name})
      gtest_discover_tests(${name}_test DISCOVERY_TIMEOUT 60)
    else()
      message(STATUS "plug-in ${name}: GoogleTest not found, its test is not built")
    endif()
  endif()

  if(EXISTS ${dir}/plugin.cmake)
    set(PLUGIN_NAME ${name})
    set(PLUGIN_KIND ${kind})
    set(PLUGIN_DIR ${dir})
    include(${dir}/plugin.cmake)
  endif()
endfunction()

# corvena_add_plugins(DIR): every plug-in below DIR, found by its folder: DIR/KIND/NAME/ holding
# NAME.cpp is the plug-in NAME of kind KIND. A new folder needs no CMake line (a reconfigure picks
# it up on the next build).
function(corvena_add_plugins root)
  file(GLOB candidates CONFIGURE_DEPENDS LIST_DIRECTORIES false ${root}/*/*/*.cpp)
  list(SORT candidates)
  foreach(file ${candidates})
    get_filename_component(name ${file} NAME_WE)
    get_filename_component(dir ${file} DIRECTORY)
    get_filename_component(folder ${dir} NAME)
    get_filename_component(kind ${dir} DIRECTORY)
    get_filename_component(kind ${kind} NAME)
    if(name STREQUAL folder)
      corvena_add_plugin(${name} ${kind} SOURCE_DIR ${dir})
    endif()
  endforeach()
endfunction()

# corvena_add_benchmark(NAME SOURCES... LIBS libs...): a Google Benchmark program in bench/,
# run by `make bench` (scripts/bench), not by ctest.
function(corvena_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  corvena_warnings(${name})
  corvena_build_paths(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# corvena_add_fuzzer(NAME SOURCES... LIBS libs... [INCLUDES dirs...]): a fuzz target in fuzz/ (its
# entry is LLVMFuzzerTestOneInput); its seed corpus is fuzz/corpus/NAME/.
#   With CORVENA_FUZZ=ON (clang only), the libFuzzer program NAME: scripts/fuzz NAME [SECONDS]
#   builds it in build-fuzz/ and runs it.
#   With the tests (CORVENA_TESTS), in every build, the program NAME_replay, the same sources with
#   a main of its own (fuzz/Replay.cpp) that feeds it each seed once, and the ctest test
#   FuzzSeeds.NAME that runs it on fuzz/corpus/NAME/: what the fuzzer once found stays tested
#   without clang.
function(corvena_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  set(programs)
  if(CORVENA_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    list(APPEND programs ${name})
  endif()
  if(CORVENA_TESTS)
    add_executable(${name}_replay ${F_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/Replay.cpp)
    list(APPEND programs ${name}_replay)
    add_test(NAME FuzzSeeds.${name} COMMAND ${name}_replay ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
    set_tests_properties(FuzzSeeds.${name} PROPERTIES TIMEOUT 300)
  endif()
  foreach(program ${programs})
    target_link_libraries(${program} PRIVATE ${F_LIBS})
    target_include_directories(${program} PRIVATE ${F_INCLUDES})
    corvena_warnings(${program})
    corvena_build_paths(${program})
    set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endforeach()
endfunction()
