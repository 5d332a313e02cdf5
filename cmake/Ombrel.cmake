# ombrel_test_timeout(<out> <seconds>): a test's time limit for this build.
# The sanitizer builds run several times slower, more so on a busy machine.
function(ombrel_test_timeout out seconds)
  if(CMAKE_BUILD_TYPE MATCHES "^(Asan|Tsan)$")
    math(EXPR seconds "${seconds} * 4")
  endif()
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()

# ombrel_add_gtest(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT seconds])
# A GoogleTest program whose cases CTest lists one by one.
function(ombrel_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  ombrel_test_timeout(T_TIMEOUT ${T_TIMEOUT})
  # CTest lists each program's cases when it starts the run; CMake's five
  # seconds for that list ended whole sanitizer runs at load 100, where a
  # ThreadSanitizer program takes that long to start.
  ombrel_test_timeout(discovery 30)
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT ${discovery}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()

# Adds every immediate sub-folder of the current folder that has a CMakeLists.txt.
function(ombrel_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Fuzz targets. Each is one source file defining LLVMFuzzerTestOneInput. The
# ordinary build links it with a replay main and CTest replays its seed corpus
# (fuzz/<name>/corpus beside the source), so every input that once found a
# fault stays fixed. scripts/fuzz configures a clang build with OMBREL_FUZZ=ON,
# where the same targets link libFuzzer instead.
option(OMBREL_FUZZ "Link the fuzz targets with libFuzzer (clang builds only)" OFF)
set_property(GLOBAL PROPERTY OMBREL_FUZZ_TARGETS "")

# ombrel_add_fuzz_target(<name> SOURCES ... [LIBS ...] [FLAGS ...])
# Builds fuzz_<name>; its seed corpus is <name>/corpus beside the sources, and
# <name>.dict there, when present, is a libFuzzer dictionary of its tokens.
# FLAGS are libFuzzer flags that scripts/fuzz gives this target.
# <name>/large, when present, holds inputs that only the replay runs: as seeds
# they would raise libFuzzer's length limit for every input it makes.
function(ombrel_add_fuzz_target name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;FLAGS" ${ARGN})
  set(target fuzz_${name})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/${name}/corpus)
  set(replayed ${corpus})
  if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${name}/large)
    list(APPEND replayed ${CMAKE_CURRENT_SOURCE_DIR}/${name}/large)
  endif()
  add_executable(${target} ${F_SOURCES})
  target_link_libraries(${target} PRIVATE ${F_LIBS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/fuzz/include)
  if(OMBREL_FUZZ)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${target} PRIVATE ombrel_fuzz_replay)
    add_test(NAME fuzz_replay_${name} COMMAND ${target} ${replayed})
    ombrel_test_timeout(timeout 60)
    set_tests_properties(fuzz_replay_${name} PROPERTIES TIMEOUT ${timeout} LABELS fuzz)
  endif()
  set(dict ${CMAKE_CURRENT_SOURCE_DIR}/${name}.dict)
  if(NOT EXISTS ${dict})
    set(dict -)
  endif()
  list(JOIN F_FLAGS " " flags)
  set_property(GLOBAL APPEND PROPERTY OMBREL_FUZZ_TARGETS "${target} $<TARGET_FILE:${target}> ${corpus} ${dict} ${flags}")
endfunction()

# The list scripts/fuzz reads: one "target program corpus dictionary flags..."
# line per fuzz target ("-" for no dictionary).
function(ombrel_write_fuzz_list)
  get_property(targets GLOBAL PROPERTY OMBREL_FUZZ_TARGETS)
  list(JOIN targets "\n" text)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz_targets.txt CONTENT "${text}\n")
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL ombrel_write_fuzz_list)
include(${CMAKE_CURRENT_LIST_DIR}/GuiProgram.cmake)
