# Helpers that give every module the same shape:
#   <module>/include/kova/<area>/  public headers
#   <module>/src/*.cpp             sources of the library
#   <module>/tests/*.cpp           one test executable per module

# What every test executable precompiles: GoogleTest and the standard
# library headers nearly every test file includes.
set(KOVA_TEST_PCH <gtest/gtest.h> <gmock/gmock.h> <algorithm> <cstdint> <expected> <functional>
    <memory> <optional> <string> <string_view> <utility> <variant> <vector>)

set(KOVA_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast)
if(KOVA_WERROR)
  list(APPEND KOVA_WARNINGS -Werror)
endif()

# The CI build checks hand-written library code with the address and
# undefined-behaviour sanitizers. Test sources compile with the address
# sanitizer only: the code they call keeps both, and the undefined-behaviour
# checks cost most compile time in test files. Benchmarks compile without
# sanitizers (their figures come from the optimised build) and only link the
# runtimes the libraries need.
#
# The ThreadSanitizer build instruments only the threaded modules (those
# declared THREADED) and their tests; every other module is compiled
# plainly there.
set(KOVA_SANITIZER_FLAGS "")
set(KOVA_TEST_SANITIZER_FLAGS "")
set(KOVA_SANITIZER_LINK_FLAGS "")
if(KOVA_SANITIZE)
  set(KOVA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  set(KOVA_TEST_SANITIZER_FLAGS -fsanitize=address -fno-omit-frame-pointer)
  set(KOVA_SANITIZER_LINK_FLAGS -fsanitize=address,undefined)
endif()
if(KOVA_TSAN)
  # -Wno-tsan: GCC warns that the fences in Asio's headers are not modelled;
  # the warning says nothing about our code.
  set(KOVA_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  set(KOVA_TEST_SANITIZER_FLAGS ${KOVA_SANITIZER_FLAGS})
  set(KOVA_SANITIZER_LINK_FLAGS -fsanitize=thread)
endif()

# kova_target_flags(<target> [TEST|BENCH|PLAIN])
# Applies our warnings and the sanitizers to a target: a library or program
# of our own by default, a test executable, a benchmark, or PLAIN (no
# sanitizer in its code; an executable still links the runtimes).
function(kova_target_flags target)
  cmake_parse_arguments(ARG "TEST;BENCH;PLAIN" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE ${KOVA_WARNINGS})
  get_target_property(type ${target} TYPE)
  get_directory_property(threaded KOVA_THREADED)
  if(ARG_BENCH OR ARG_PLAIN OR (KOVA_TSAN AND NOT threaded))
    set(compile "")
  elseif(ARG_TEST)
    set(compile ${KOVA_TEST_SANITIZER_FLAGS})
  else()
    set(compile ${KOVA_SANITIZER_FLAGS})
  endif()
  if(compile)
    target_compile_options(${target} PRIVATE ${compile})
  endif()
  if(KOVA_SANITIZER_LINK_FLAGS AND type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE ${KOVA_SANITIZER_LINK_FLAGS})
  endif()
endfunction()

# kova_module(<target> DEPS <libs...> [PRIVATE_DEPS <libs...>] [UNSANITIZED <sources...>]
#             [THREADED])
# Builds the library from src/*.cpp of the current folder. Sources listed
# under UNSANITIZED (the large declaration files, instantiations of the JSON
# engine and of std::variant, which are checked in their own modules) are
# compiled in an object library of their own, without sanitizers and with
# the same flags in every build, so that the compiler cache serves them to
# the ThreadSanitizer build too. THREADED marks a module whose code runs on
# several threads: the ThreadSanitizer build instruments it and its tests.
function(kova_module target)
  cmake_parse_arguments(ARG "THREADED" "" "DEPS;PRIVATE_DEPS;UNSANITIZED" ${ARGN})
  set_property(DIRECTORY PROPERTY KOVA_THREADED ${ARG_THREADED})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(NOT sources)
    # A module whose sources are not written yet is headers only.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
    return()
  endif()
  if(ARG_UNSANITIZED)
    list(REMOVE_ITEM sources ${ARG_UNSANITIZED})
    set(forms ${target}_unsanitized)
    add_library(${forms} OBJECT ${ARG_UNSANITIZED})
    target_include_directories(${forms} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${forms} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    target_compile_options(${forms} PRIVATE ${KOVA_WARNINGS})
    list(APPEND sources $<TARGET_OBJECTS:${forms}>)
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  kova_target_flags(${target})
endfunction()

# kova_module_tests(<module target> [PCH <headers...>]) builds tests/*.cpp of
# the current folder into one executable, <module>_tests, registered with
# ctest. PCH adds the module's heavy headers that most of its test files
# include to what the executable precompiles.
function(kova_module_tests module)
  cmake_parse_arguments(ARG "EACH_TEST_ALONE" "" "PCH" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  # KOVA_TEST_FILTER (a regular expression) narrows the test sources while
  # working on one part of a module.
  if(KOVA_TEST_FILTER)
    list(FILTER sources INCLUDE REGEX "${KOVA_TEST_FILTER}")
  endif()
  if(NOT sources)
    return()
  endif()
  set(exe ${module}_tests)
  add_executable(${exe} ${sources})
  target_link_libraries(${exe} PRIVATE ${module} kova_testing GTest::gtest GTest::gmock GTest::gtest_main)
  kova_target_flags(${exe} TEST)
  # GoogleTest, the standard library and the module's heavy headers are
  # parsed once per test executable.
  target_precompile_headers(${exe} PRIVATE ${KOVA_TEST_PCH} ${ARG_PCH})
  # A test executable runs as one process: starting a sanitized process
  # costs about a tenth of a second, more than most tests. Executables whose
  # tests are slow (real stores, daemons, threads) run each test alone, so
  # that ctest spreads them over the cores.
  if(ARG_EACH_TEST_ALONE)
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  else()
    add_test(NAME ${exe} COMMAND ${exe})
  endif()
endfunction()

# kova_test_paths(<target> <NAME> <value> ...) tells a test executable where
# it finds its files at run time (data folders, helper programs) through a
# generated header, "kova_test_paths.h", rather than compile definitions. An
# absolute path in a definition would change every compile command of the
# target, its precompiled header included, so a clone in another folder would
# miss the compiler cache for all of them; the header changes only the few
# files that include it.
function(kova_test_paths target)
  set(text "// Generated by the build: where this test executable finds its files.\n#pragma once\n")
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs name value)
    string(APPEND text "#define ${name} \"${value}\"\n")
  endwhile()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths)
  file(GENERATE OUTPUT ${dir}/kova_test_paths.h CONTENT "${text}" TARGET ${target})
  target_include_directories(${target} PRIVATE ${dir})
endfunction()

# kova_fuzz_target(<name> <source> <libs...>) builds a fuzz target over the
# LLVMFuzzerTestOneInput entry, only in the fuzz build (scripts/fuzz), where
# KOVA_FUZZ_DRIVER says what supplies main: "libfuzzer" for clang's
# -fsanitize=fuzzer, or "file" for our own main that runs one input from a
# file or standard input (for AFL++, which compiles the whole build with
# afl-g++). The ordinary test build replays each target's seed corpus instead.
function(kova_fuzz_target name source)
  if(NOT KOVA_FUZZ_DRIVER)
    return()
  endif()
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARGN})
  kova_target_flags(${name})
  if(KOVA_FUZZ_DRIVER STREQUAL "libfuzzer")
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/platform/testing/src/fuzz_driver_main.cpp)
  endif()
endfunction()
