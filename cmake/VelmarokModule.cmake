# Shared rules for every module, test suite and benchmark of velmarok:
# one language standard, one warning set, one sanitizer switch.

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_library(velmarok_options INTERFACE)
target_compile_options(velmarok_options INTERFACE -Wall -Wextra)
target_include_directories(velmarok_options INTERFACE ${PROJECT_SOURCE_DIR})
# Qt's "emit" keyword would swallow our own Signal::emit; Qt code says Q_EMIT.
target_compile_definitions(velmarok_options INTERFACE QT_NO_EMIT)
if(VELMAROK_WERROR)
  target_compile_options(velmarok_options INTERFACE -Werror)
endif()
if(VELMAROK_SANITIZE AND VELMAROK_TSAN)
  message(FATAL_ERROR "VELMAROK_SANITIZE and VELMAROK_TSAN cannot be combined")
endif()
if(VELMAROK_SANITIZE)
  # A target with VELMAROK_NO_ADDRESS_CHECKS set compiles its own code
  # without the address checker's instrumentation (it still links its runtime).
  target_compile_options(velmarok_options INTERFACE
    $<$<NOT:$<BOOL:$<TARGET_PROPERTY:VELMAROK_NO_ADDRESS_CHECKS>>>:-fsanitize=address>
    -fsanitize=undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(velmarok_options INTERFACE -fsanitize=address,undefined)
endif()
if(VELMAROK_TSAN)
  target_compile_options(velmarok_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(velmarok_options INTERFACE -fsanitize=thread)
endif()

# The continuous-integration build (.ci/run) compiles everything once and
# throws it away, on two cores; it trades debugging comfort for a shorter
# full build:
# - line tables only (-g1): sanitizer reports keep their file:line stacks;
# - the test programs' own code at -O0 and without the address checker's
#   instrumentation (the libraries they test keep the build type's
#   optimisation and every check; the test programs still run with the
#   checker's allocator): test code is mostly assertion macros, which take
#   the compiler long to optimise and to instrument, and run only once;
# - of the undefined-behaviour checks, those the address checker does not
#   already cover in its own way (arithmetic, shifts, bounds, conversions,
#   returns, enums): the null, alignment and object-size checks instrument
#   every member access and double the compile time, while a null or
#   dangling access still ends in the address checker's report. The
#   dynamic-type check (vptr) stays on in the libraries, whose code the
#   tests and the fuzz replays run: a call on an object whose derived part
#   is already destroyed (a base destructor calling down, a static or a
#   neighbour destroyed in the wrong order) has no other witness; only the
#   test programs' own code goes without it. The developer's --sanitize
#   build keeps every check;
# - no benchmarks and no corpus maker (CI runs neither; the top and the fuzz
#   CMakeLists.txt leave them out).
option(VELMAROK_CI "Full build for continuous integration: line tables only, test programs at -O0 without address instrumentation, the cheaper undefined-behaviour checks, no benchmarks" OFF)
if(VELMAROK_CI)
  target_compile_options(velmarok_options INTERFACE -g1)
  if(VELMAROK_SANITIZE)
    target_compile_options(velmarok_options INTERFACE -fno-sanitize=null,alignment,object-size
      $<$<BOOL:$<TARGET_PROPERTY:VELMAROK_NO_ADDRESS_CHECKS>>:-fno-sanitize=vptr>)
  endif()
endif()
# Qt's moc reads only our own headers: it need not wait until every library
# a target links has been built, which would serialise the build module by module.
set(CMAKE_AUTOGEN_ORIGIN_DEPENDS OFF)

set(VELMAROK_UNITY_BATCH 8 CACHE STRING "Source files of a library compiled together in one unity batch")

# velmarok_unity_build(TARGET BATCH): compile the target's sources as unity
# batches of BATCH files. Most of a file's compile time goes into the same Qt,
# STL, GL and GoogleTest headers, read once per batch this way. It is on in
# every build, so that a file-local name that clashes with another file's
# shows up as soon as the file is added. GCC's warning on types from an
# anonymous namespace of an included file is meant for headers; in a batch
# every source is an included file.
function(velmarok_unity_build target batch)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# velmarok_add_module(NAME [QT] [DIR folder] [FLAT] [DEPS targets...])
# Builds every .cpp below the calling folder into the static library NAME.
# DIR takes the sources below that subfolder of the calling folder instead;
# FLAT takes only the folder's own files, not those of its subfolders (a
# module whose parts have libraries of their own). QT turns on moc/rcc for
# the module.
function(velmarok_add_module name)
  cmake_parse_arguments(ARG "QT;FLAT" "DIR" "DEPS" ${ARGN})
  set(root ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_DIR)
    set(root ${root}/${ARG_DIR})
  endif()
  if(ARG_FLAT)
    set(glob GLOB)
  else()
    set(glob GLOB_RECURSE)
  endif()
  file(${glob} sources CONFIGURE_DEPENDS ${root}/*.cpp ${root}/*.c)
  file(${glob} headers CONFIGURE_DEPENDS ${root}/*.h)
  if(ARG_QT)
    file(${glob} resources CONFIGURE_DEPENDS ${root}/*.qrc)
    list(APPEND sources ${resources})
  endif()
  if(NOT sources)
    # A module whose sources have not arrived yet still links as a name.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE velmarok_options ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources} ${headers})
  target_link_libraries(${name} PUBLIC velmarok_options ${ARG_DEPS})
  velmarok_unity_build(${name} ${VELMAROK_UNITY_BATCH})
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
  endif()
  set_property(GLOBAL APPEND PROPERTY VELMAROK_MODULES ${name})
endfunction()

# velmarok_leave_out_qt_threads(target)
# In the thread checker's build: the program leaves the memory accesses of
# Qt's own threads out of the checker (tests/ThreadCheckerQtThreads.cpp).
# Every test program gets it, and so does every program a test runs that
# starts Qt's threads.
function(velmarok_leave_out_qt_threads target)
  if(VELMAROK_TSAN)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/ThreadCheckerQtThreads.cpp)
  endif()
endfunction()

# velmarok_add_test_suite(MODULE [QT] [GL] [DEPS targets...])
# Builds every .cpp in tests/MODULE into test_MODULE and registers it with ctest
# twice over:
# - each GoogleTest test as a ctest test of its own name (label "test"), for
#   running a few by name (ctest -R Name);
# - the whole program in VELMAROK_TEST_SHARDS parts, test_MODULE.1, .2, ...
#   (label "suite"; GoogleTest's sharding picks each part's tests), for running
#   everything: one process per part instead of one per test, which under the
#   sanitizers saves most of the time of a full run.
# Plain ctest runs both; scripts/run-tests picks one of them.
# GL suites draw with OpenGL: they run on the X display that scripts/run-tests
# provides (Xvfb with Mesa's llvmpipe), the others on Qt's offscreen platform.
set(VELMAROK_TEST_SHARDS 4 CACHE STRING "Parts a test program is split into when it runs as a whole")
set(VELMAROK_TEST_UNITY_BATCH 8 CACHE STRING "Test files compiled together in one unity batch (0: a whole test program)")
# Tests write below the build folder only: tests/TestOutput.h gives them
# VELMAROK_TEST_OUTPUT_DIR (the folder ctest runs them in), also when a
# program is started by hand elsewhere.
# FIXTURES names ctest fixtures that every test of the program needs (made
# by a set-up test first); ENV adds NAME=VALUE entries to the tests' environment.
# FOCUS: the program's tests make their windows active and type into them.
# On the tests' shared display without a window manager the last window to
# ask for the focus gets it, so two such programs at once take it from each
# other: they run one at a time (the others still run beside them).
function(velmarok_add_test_suite module)
  cmake_parse_arguments(ARG "QT;GL;FOCUS" "" "DEPS;FIXTURES;ENV" ${ARGN})
  if(ARG_GL)
    set(ARG_QT TRUE)
    set(platform xcb)
  else()
    set(platform offscreen)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${module}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target test_${module})
  add_executable(${target} ${sources})
  velmarok_leave_out_qt_threads(${target})
  target_link_libraries(${target} PRIVATE ${module} ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(ARG_QT)
    set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON)
  endif()
  if(VELMAROK_CI)
    target_compile_options(${target} PRIVATE -O0)
    set_target_properties(${target} PROPERTIES VELMAROK_NO_ADDRESS_CHECKS ON)
  endif()
  # GLEW's header must come before any gl.h, which a batch's earlier file may
  # have pulled in.
  velmarok_unity_build(${target} ${VELMAROK_TEST_UNITY_BATCH})
  if(ARG_GL OR "velmarok_testsupport" IN_LIST ARG_DEPS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD_CODE_BEFORE_INCLUDE "#include <GL/glew.h>")
    # Qt's GL context and function headers then say (#warning) that GLEW
    # came first; they take GLEW's declarations of the same GL functions.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-cpp>)
  endif()
  target_compile_definitions(${target} PRIVATE
    VELMAROK_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/${module}/data"
    VELMAROK_TEST_PICTURE_DIR="${PROJECT_BINARY_DIR}/test-pictures"
    VELMAROK_TEST_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  # Every test runs inside the source-tree check (velmarok_keep_source_tree_clean).
  list(APPEND ARG_FIXTURES source_tree_clean)
  # The software rasteriser draws on the calling thread, in every program that
  # draws (the terrain programs draw through the offscreen platform too): test
  # pictures are small, and parallel test programs then do not each start a
  # pool of a thread per core.
  set(environment QT_QPA_PLATFORM=${platform} LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=0 ${ARG_ENV})
  # Time limits: a test alone, a part of the program. Under the thread
  # checker every memory access is checked and the programs run several
  # times slower, much more so on a machine busy with other work: they get
  # three times the limits rather than a time-out.
  set(test_timeout 300)
  set(suite_timeout 900)
  if(VELMAROK_TSAN)
    set(test_timeout 900)
    set(suite_timeout 2700)
  endif()
  set(lock "")
  if(ARG_FOCUS)
    set(lock RESOURCE_LOCK display_focus)
  endif()
  # Listing the tests starts the program: under the sanitizers on a busy
  # machine that takes longer than the 5 s ctest gives it by default.
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES TIMEOUT ${test_timeout} ${lock} LABELS test ENVIRONMENT "${environment}" FIXTURES_REQUIRED "${ARG_FIXTURES}")
  foreach(shard RANGE 1 ${VELMAROK_TEST_SHARDS})
    math(EXPR index "${shard} - 1")
    add_test(NAME ${target}.${shard} COMMAND ${target} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${target}.${shard} PROPERTIES TIMEOUT ${suite_timeout} LABELS suite ENVIRONMENT
      "${environment};GTEST_TOTAL_SHARDS=${VELMAROK_TEST_SHARDS};GTEST_SHARD_INDEX=${index}"
      FIXTURES_REQUIRED "${ARG_FIXTURES}" ${lock})
  endforeach()
endfunction()

# velmarok_keep_source_tree_clean()
# Puts every test registered so far in the calling folder inside the fixture
# "source_tree_clean": its check (tests/SourceTreeClean.cmake, registered in
# tests/CMakeLists.txt) runs after all of them and fails when the run left
# files in the source tree. Call it at the end of a CMakeLists.txt that adds
# tests with add_test (velmarok_add_test_suite does it for its own).
function(velmarok_keep_source_tree_clean)
  get_directory_property(tests TESTS)
  foreach(test ${tests})
    set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED source_tree_clean)
  endforeach()
endfunction()
