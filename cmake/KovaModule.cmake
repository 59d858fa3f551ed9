# Helpers that give every module the same shape:
#   <module>/include/kova/<area>/  public headers
#   <module>/src/*.cpp             sources of the library
#   <module>/tests/*.cpp           one test executable per module

set(KOVA_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast)
if(KOVA_WERROR)
  list(APPEND KOVA_WARNINGS -Werror)
endif()

set(KOVA_SANITIZER_FLAGS "")
if(KOVA_SANITIZE)
  set(KOVA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
endif()
if(KOVA_TSAN)
  set(KOVA_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
endif()

# Applies our warnings and the sanitizers to a target. Sources listed in
# KOVA_UNSANITIZED_SOURCES (set on the target by the caller) are compiled
# without sanitizers: the large generated declaration files are cheaper so.
function(kova_target_flags target)
  target_compile_options(${target} PRIVATE ${KOVA_WARNINGS})
  if(KOVA_SANITIZER_FLAGS)
    target_compile_options(${target} PRIVATE ${KOVA_SANITIZER_FLAGS})
    target_link_options(${target} PRIVATE ${KOVA_SANITIZER_FLAGS})
  endif()
endfunction()

# kova_module(<target> DEPS <libs...> [PRIVATE_DEPS <libs...>] [UNSANITIZED <sources...>])
# Builds the library from src/*.cpp of the current folder.
function(kova_module target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;UNSANITIZED" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(NOT sources)
    # A module whose sources are not written yet is headers only.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  kova_target_flags(${target})
  if(ARG_UNSANITIZED AND (KOVA_SANITIZE OR KOVA_TSAN))
    set_source_files_properties(${ARG_UNSANITIZED} TARGET_DIRECTORY ${target}
      PROPERTIES COMPILE_OPTIONS "-fno-sanitize=all")
  endif()
endfunction()

# kova_module_tests(<module target>) builds tests/*.cpp of the current folder
# into one executable, <module>_tests, registered with ctest.
function(kova_module_tests module)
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
  kova_target_flags(${exe})
  gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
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
