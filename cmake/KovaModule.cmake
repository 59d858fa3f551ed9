# Helpers that give every module the same shape:
#   <module>/include/kova/<area>/  public headers
#   <module>/src/*.cpp             sources of the library
#   <module>/tests/*.cpp           one test executable per module

# What every test executable precompiles: GoogleTest, the header that
# makes its TEST and TEST_F register each test in one call
# (kova/testkit/test_registration.h), and the standard library headers
# nearly every test file includes.
set(KOVA_TEST_PCH <gtest/gtest.h> <gmock/gmock.h> <kova/testkit/test_registration.h>
    <kova/testkit/test_failures.h> <algorithm> <cstdint> <expected> <functional>
    <memory> <optional> <string> <string_view> <utility> <variant> <vector>)

# What a small library's batches precompile: the standard library headers
# most library sources include. A batch of a small module spends about as
# long parsing them as compiling its own code.
set(KOVA_LIBRARY_PCH <algorithm> <array> <chrono> <cstdint> <expected> <functional> <memory>
    <optional> <span> <string> <string_view> <utility> <variant> <vector>)
option(KOVA_PCH "Precompile the standard library headers once for the small libraries" ON)

option(KOVA_UNITY "Compile each target's sources in batches (see kova_unity)" ON)
# Sixteen rather than eight saved about a tenth of the compile time on the
# targets of several batches, thirty-two rather than sixteen about a seventh
# more on the largest (the node host and its tests), and sixty-four rather
# than thirty-two another seventh on the eight targets of more than
# thirty-two sources (a fifth on the node host's tests and the store's): a
# batch's copies of the inline code it shares with its neighbours are
# compiled once. The heaviest batches then need about 3.4 GB (4.5 GB for the
# contracts' first declaration batch under the higher heap floor of the
# top-level CMakeLists.txt, 5.2 GB for the node host's library, which takes
# all of its eighty-odd sources in one batch).
set(KOVA_UNITY_BATCH 64 CACHE STRING "Sources per unity batch")
set(KOVA_SUITE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/KovaSuiteTests.cmake)

set(KOVA_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast)
if(KOVA_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # A type in a source's anonymous namespace used as a base is fine in a
  # source file, but GCC warns once that source is included in a batch.
  list(APPEND KOVA_WARNINGS -Wno-subobject-linkage)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # sd-bus's initialiser macros are C compound literals, which GCC accepts
  # in C++ without a word.
  list(APPEND KOVA_WARNINGS -Wno-c99-extensions)
endif()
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
# plainly there, without line tables.
set(KOVA_SANITIZER_FLAGS "")
set(KOVA_TEST_SANITIZER_FLAGS "")
set(KOVA_SANITIZER_LINK_FLAGS "")
if(KOVA_SANITIZE)
  # Without the undefined-behaviour sanitizer's alignment and null checks: at
  # -O0 they made up most of its compile time (a heavy node batch of eight
  # 46-57 s with them, 31 s without, 29-34 s under the address sanitizer
  # alone). The address sanitizer still stops at a null access; x86 reads
  # unaligned data.
  #
  # The address sanitizer checks each memory access through a call into its
  # runtime rather than with the check written out at the access: the same
  # checks and reports, 5-14 % less compile time per batch, and the tests
  # ran as fast within the machine's noise. The fuzz build, where speed of
  # execution is the point, keeps the checks written out.
  set(kova_asan_by_call "")
  if(NOT KOVA_FUZZ)
    set(kova_asan_by_call --param=asan-instrumentation-with-call-threshold=0)
  endif()
  set(KOVA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize=alignment,null
      -fno-omit-frame-pointer -fno-sanitize-recover=all ${kova_asan_by_call})
  set(KOVA_TEST_SANITIZER_FLAGS -fsanitize=address -fno-omit-frame-pointer ${kova_asan_by_call})
  set(KOVA_SANITIZER_LINK_FLAGS -fsanitize=address,undefined)
endif()
if(KOVA_TSAN)
  # -Wno-tsan: GCC warns that the fences in Asio's headers are not modelled;
  # the warning says nothing about our code.
  #
  # The instrumented code compiles optimised, after the tree's -O0: at -O1
  # the node host's library batches compiled in 15 % less time than at -O0
  # (the instrumentation has fewer loads and stores to wrap), its test
  # batches in about the same, and the tests ran a little faster. It takes
  # the plain code's -Og with the same passes left out (below), which
  # optimises less than -O1 (the sanitizer wraps no fewer loads and stores)
  # and keeps line tables closer to the source: five of the heaviest
  # batches (the node host and its tests, the places' tests, the store, the
  # phone host) compiled in 196 CPU-s against 248 at -O1, six smaller ones
  # in 35.7 against 41.9, and the tests took as long. The declaration and
  # envelope value files keep the tree's -O0 -g1, so that they stay the very
  # objects of the main build: taken from its tree (KOVA_FORMS_FROM) or from
  # the compiler cache.
  #
  # The code the tree does not instrument needs no line tables either: a
  # report's frames in it still carry function names, and it compiles about
  # 6 % faster. Nothing else shares its objects, so it compiles at -Og, 12 %
  # faster than at -O0 or -O1. Of -Og's passes it leaves out those that
  # only shape the code's branches and blocks or what one function knows of
  # another's side effects: 2.6 % less over the 87 plain batches and files
  # (439 CPU-s against 427, each pair compiled without the cache).
  #
  # GCC's maybe-uninitialized analysis runs only when optimising, and at -O1
  # it reports the engaged flag of std::optional copies, where nothing is
  # uninitialised; the -O0 builds never run it, so it stays off here too.
  #
  # The main build compiles every one of these sources with the warnings
  # (as errors), so this tree gives none (-w): its compiler output would only
  # repeat the main build's, or report what the optimisers see inside the
  # standard library's inline code through a precompiled header. Quiet, its
  # libraries take the precompiled headers the main build's take, each set
  # made with the flags of the code that includes it (kova_reuse_library_pch).
  set(kova_tsan_optimised -Og -fno-guess-branch-probability -fno-thread-jumps
      -fno-tree-dominator-opts -fno-tree-sink -fno-tree-slsr -fno-tree-ch -fno-reorder-blocks
      -fno-shrink-wrap -fno-ipa-pure-const -fno-ipa-reference -fno-ipa-reference-addressable
      -fno-ipa-profile -Wno-maybe-uninitialized -w)
  set(KOVA_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer -Wno-tsan
      ${kova_tsan_optimised})
  set(KOVA_TSAN_PLAIN_FLAGS -g0 ${kova_tsan_optimised})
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
  if(KOVA_TSAN AND NOT threaded AND NOT ARG_BENCH AND NOT ARG_PLAIN)
    set(compile ${KOVA_TSAN_PLAIN_FLAGS})
    set_property(TARGET ${target} PROPERTY KOVA_TSAN_PLAIN ON)
  elseif(ARG_BENCH OR ARG_PLAIN)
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

# Unity builds: each target compiles its sources in batches of up to
# KOVA_UNITY_BATCH files, one translation unit per batch, so that the
# headers, the templates they instantiate (std::variant, std::expected, the
# JSON engine, GoogleTest) and their code are compiled once per batch rather
# than once per file. Files that live side by side therefore share one
# namespace scope: names in anonymous namespaces must not collide with a
# neighbour's. The batch files include their sources by paths relative to
# themselves, so that their text is the same in every clone and the compiler
# cache serves a fresh clone in another folder. KOVA_UNITY=OFF compiles each
# file alone (a quicker loop while editing one file).

# kova_unity(<target> <out-var> [BATCH <n>] <sources...>) sets <out-var> to
# the sources to compile: the batch files, or the sources themselves when
# unity builds are off or there is only one. BATCH sets the sources per batch
# for this target (KOVA_UNITY_BATCH otherwise).
#
# Sources that include the X11 headers (named "*x11*.cpp" or "*xvfb*.cpp")
# compile alone: those headers define macros such as None, Status and Bool
# that would break any file batched after them. So do sources that embed a
# file with the assembler's .incbin (named "*incbin*.cpp"): the compiler
# cache cannot see the embedded file and would refuse their whole batch.
function(kova_unity target out)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "BATCH" "")
  set(sources ${ARG_UNPARSED_ARGUMENTS})
  set(batch_size ${KOVA_UNITY_BATCH})
  if(ARG_BATCH)
    set(batch_size ${ARG_BATCH})
  endif()
  set(alone ${sources})
  list(FILTER alone INCLUDE REGEX "(x11|xvfb|incbin)[^/]*\\.cpp$")
  list(FILTER sources EXCLUDE REGEX "(x11|xvfb|incbin)[^/]*\\.cpp$")
  list(LENGTH sources count)
  if(NOT KOVA_UNITY OR count LESS 2)
    set(${out} ${sources} ${alone} PARENT_SCOPE)
    return()
  endif()
  list(SORT sources)
  math(EXPR batches "(${count} + ${batch_size} - 1) / ${batch_size}")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity)
  set(result "")
  # Batches of even size: the first `extra` take one file more.
  math(EXPR even "${count} / ${batches}")
  math(EXPR extra "${count} % ${batches}")
  set(index 0)
  foreach(batch RANGE 1 ${batches})
    set(size ${even})
    if(batch LESS_EQUAL extra)
      math(EXPR size "${even} + 1")
    endif()
    set(text "// Generated by the build: one translation unit for these sources.\n")
    foreach(n RANGE 1 ${size})
      list(GET sources ${index} src)
      file(RELATIVE_PATH rel ${dir} ${src})
      string(APPEND text "#include \"${rel}\"\n")
      math(EXPR index "${index} + 1")
    endforeach()
    # Written only when its text changes, so that a new configure step does
    # not rebuild every batch.
    set(file ${dir}/unity_${batch}.cpp)
    file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
    list(APPEND result ${file})
  endforeach()
  set(${out} ${result} ${alone} PARENT_SCOPE)
endfunction()

# kova_module(<target> DEPS <libs...> [PRIVATE_DEPS <libs...>] [UNSANITIZED <sources...>]
#             [THREADED] [BATCH <n>])
# Builds the library from src/*.cpp of the current folder. Sources listed
# under UNSANITIZED (the large declaration files, instantiations of the JSON
# engine and of std::variant, which are checked in their own modules) are
# compiled in an object library of their own, without sanitizers and with
# the same flags in every build, so that the compiler cache serves them to
# the ThreadSanitizer build too. THREADED marks a module whose code runs on
# several threads: the ThreadSanitizer build instruments it and its tests.
# BATCH sets the library's sources per unity batch (KOVA_UNITY_BATCH
# otherwise).
function(kova_module target)
  cmake_parse_arguments(ARG "THREADED" "BATCH" "DEPS;PRIVATE_DEPS;UNSANITIZED" ${ARGN})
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
  endif()
  set(batch "")
  if(ARG_BATCH)
    set(batch BATCH ${ARG_BATCH})
  endif()
  set(sources_before_batching ${sources})
  kova_unity(${target} sources ${batch} ${sources})
  if(ARG_UNSANITIZED)
    set(forms ${target}_unsanitized)
    # The declaration files share little code with each other: one batch of
    # the contracts' thirty-two saved only 6 % on two of sixteen, but doubled
    # what an edit to one of them recompiles (about 150 s on one core).
    kova_unity(${forms} form_sources BATCH 16 ${ARG_UNSANITIZED})
    if(KOVA_FORMS_FROM)
      # The main build's own objects of these files: they compile there with
      # this very command, so the ThreadSanitizer tree takes them instead of
      # compiling them again (97 CPU-s there without the compiler cache).
      # scripts/test builds the main tree first.
      file(RELATIVE_PATH here ${PROJECT_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
      set(objects "")
      foreach(src ${form_sources})
        cmake_path(IS_PREFIX CMAKE_CURRENT_BINARY_DIR "${src}" generated)
        if(generated)
          file(RELATIVE_PATH rel ${CMAKE_CURRENT_BINARY_DIR} ${src})
        else()
          file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${src})
        endif()
        list(APPEND objects ${KOVA_FORMS_FROM}/${here}/CMakeFiles/${forms}.dir/${rel}.o)
      endforeach()
      set_source_files_properties(${objects} PROPERTIES EXTERNAL_OBJECT ON GENERATED ON)
      list(APPEND sources ${objects})
      set(form_sources "")
    endif()
  endif()
  if(ARG_UNSANITIZED AND form_sources)
    add_library(${forms} OBJECT ${form_sources})
    target_include_directories(${forms} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${forms} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    target_compile_options(${forms} PRIVATE ${KOVA_WARNINGS})
    if(KOVA_FUZZ)
      # Fuzzing runs the readers these files instantiate on hostile input:
      # there they are checked like the rest.
      target_compile_options(${forms} PRIVATE ${KOVA_SANITIZER_FLAGS})
    endif()
    list(APPEND sources $<TARGET_OBJECTS:${forms}>)
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  kova_target_flags(${target})
  # Only a small library's batch gains from the shared precompiled header:
  # batches of up to a dozen sources compiled 0.5-1.4 s faster each, while
  # those of the large libraries (37 to 62 sources: session, store, core)
  # took 2-3 s longer with it.
  list(LENGTH sources_before_batching source_count)
  if(source_count LESS 16)
    kova_defer_library_pch(${target})
  endif()
endfunction()

# kova_pch_maker(<target>) compiles the precompiled header of `target`, an
# object target that only makes one, through cmake/pch-launcher, so that the
# compiler cache never serves a header older than its sources.
function(kova_pch_maker target)
  set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
               ${PROJECT_SOURCE_DIR}/cmake/pch-launcher ${CMAKE_CXX_COMPILER_LAUNCHER})
endfunction()

# kova_defer_library_pch(<target>) calls kova_reuse_library_pch at the end
# of the current folder, once the target has every option its
# CMakeLists.txt gives it.
function(kova_defer_library_pch target)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL kova_reuse_library_pch [[${target}]])")
endfunction()

# kova_fits_library_pch(<out-var> <target> <options...>) sets <out-var> to
# ON when `target` compiles with just `options` and none of the macros the
# standard headers read: no -pthread (it defines _REENTRANT) nor a reserved
# macro such as _LARGEFILE64_SOURCE, its own or from the public links of
# what it links (some libraries' pkg-config flags carry them), no options of
# its own that shape code (a module compiled at -O2), and no
# position-independent code (its own, or Qt's, which asks for -fPIC).
function(kova_fits_library_pch out target)
  set(fits ON)
  get_target_property(pic ${target} POSITION_INDEPENDENT_CODE)
  if(pic)
    set(fits OFF)
  endif()
  get_target_property(own ${target} COMPILE_OPTIONS)
  if(own)
    # The options every target has from the top folder, ours, and `options`.
    get_directory_property(everywhere DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_OPTIONS)
    list(REMOVE_ITEM own ${everywhere} ${KOVA_WARNINGS} ${ARGN})
    if(own)
      set(fits OFF)
    endif()
  endif()
  get_target_property(queue ${target} LINK_LIBRARIES)
  set(seen "")
  list(APPEND queue ${target})
  while(queue AND fits)
    list(POP_FRONT queue t)
    # What a static library links privately reaches only the link line.
    if(t MATCHES "^\\$<LINK_ONLY:" OR t IN_LIST seen OR NOT TARGET "${t}")
      continue()
    endif()
    list(APPEND seen ${t})
    set(props INTERFACE_COMPILE_OPTIONS INTERFACE_COMPILE_DEFINITIONS)
    if(t STREQUAL target)
      set(props COMPILE_DEFINITIONS)
    endif()
    foreach(prop ${props})
      get_target_property(values ${t} ${prop})
      if(values AND "${values}" MATCHES "-pthread|-fPIC|(^|;|-D)_[A-Z]")
        set(fits OFF)
      endif()
    endforeach()
    if(NOT t STREQUAL target)
      get_target_property(links ${t} INTERFACE_LINK_LIBRARIES)
      if(links)
        list(APPEND queue ${links})
      endif()
    endif()
  endwhile()
  set(${out} ${fits} PARENT_SCOPE)
endfunction()

# kova_pch_applies(<out-var> [<options>...]) sets <out-var> when this build
# precompiles headers: KOVA_PCH is on and neither the build's flags nor
# <options> optimise (see kova_reuse_library_pch for why), or this is the
# ThreadSanitizer tree, which gives no warnings.
function(kova_pch_applies out)
  set(${out} OFF PARENT_SCOPE)
  if(NOT KOVA_PCH OR KOVA_FUZZ)
    return()
  endif()
  if(KOVA_TSAN)
    set(${out} ON PARENT_SCOPE)
    return()
  endif()
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  set(all_options ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}} ${ARGN})
  string(REPLACE " " ";" all_options "${all_options}")
  foreach(option ${all_options})
    if(option MATCHES "^-O([1-3sgz]|fast)?$")
      return()
    endif()
  endforeach()
  set(${out} ON PARENT_SCOPE)
endfunction()

# kova_reuse_library_pch(<target>) lets a library's batches reuse the
# precompiled KOVA_LIBRARY_PCH, built once with the options kova_target_flags
# gives every library. GCC takes a precompiled header only where the options
# that shape it agree, so a library whose options differ
# (kova_fits_library_pch) parses the headers as text as before.
#
# Only unoptimised code takes it: through a precompiled header GCC 12
# reports the optimisers' warnings inside the standard library's inline code
# (-Warray-bounds on a string's, say), which it leaves alone when the headers
# are parsed as text. So the benchmarks' optimised tree and the fuzz build
# keep the headers as text, and so do the declaration files: their objects
# are the same in both trees' folders, and a precompiled header's path in
# their command would keep the compiler cache from serving them to the
# ThreadSanitizer tree. That tree gives no warnings at all, so it takes
# them: its instrumented libraries the header made with the sanitizer's
# flags, its plain ones one made with the plain flags.
function(kova_reuse_library_pch target)
  set(flags ${KOVA_SANITIZER_FLAGS})
  set(pch kova_library_pch)
  get_target_property(plain ${target} KOVA_TSAN_PLAIN)
  if(plain)
    set(flags ${KOVA_TSAN_PLAIN_FLAGS})
    set(pch kova_library_pch_plain)
  endif()
  kova_pch_applies(applies ${flags})
  if(NOT applies)
    return()
  endif()
  kova_fits_library_pch(fits ${target} ${flags})
  if(NOT fits)
    return()
  endif()
  # A family of libraries that share heavier headers than the standard
  # library's names its own precompiled header (kova_family_pch).
  get_target_property(family ${target} KOVA_PCH_FROM)
  if(family AND NOT plain)
    target_precompile_headers(${target} REUSE_FROM ${family})
    return()
  endif()
  if(NOT TARGET ${pch})
    add_library(${pch} OBJECT ${PROJECT_SOURCE_DIR}/cmake/library_pch.cpp)
    target_compile_options(${pch} PRIVATE ${KOVA_WARNINGS} ${flags})
    target_precompile_headers(${pch} PRIVATE ${KOVA_LIBRARY_PCH})
    kova_pch_maker(${pch})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${pch})
endfunction()

# kova_family_pch(<pch-target> LINKS <libs...> HEADERS <headers...>) makes the
# object target whose precompiled header, KOVA_LIBRARY_PCH and `headers`
# compiled with the libraries' flags over what `libs` give, the libraries of
# one family reuse in place of the standard one: set their KOVA_PCH_FROM
# property to <pch-target>. A library that does not fit the shared header
# (kova_fits_library_pch) parses its headers as text as before.
function(kova_family_pch pch)
  cmake_parse_arguments(ARG "" "" "LINKS;HEADERS" ${ARGN})
  kova_pch_applies(applies ${KOVA_SANITIZER_FLAGS})
  if(NOT applies)
    return()
  endif()
  add_library(${pch} OBJECT ${PROJECT_SOURCE_DIR}/cmake/library_pch.cpp)
  target_link_libraries(${pch} PRIVATE ${ARG_LINKS})
  target_compile_options(${pch} PRIVATE ${KOVA_WARNINGS} ${KOVA_SANITIZER_FLAGS})
  target_precompile_headers(${pch} PRIVATE ${KOVA_LIBRARY_PCH} ${ARG_HEADERS})
  kova_pch_maker(${pch})
endfunction()

# kova_reuse_bench_pch(<target>) lets a benchmark program reuse the
# precompiled KOVA_LIBRARY_PCH and Google Benchmark's header, built once
# without the sanitizers, as benchmark sources are. Each of them otherwise
# spends about two seconds parsing those headers. Like the libraries', only
# unoptimised builds take it (the CI tree), and only programs whose options
# fit it (kova_fits_library_pch).
function(kova_reuse_bench_pch target)
  kova_pch_applies(applies)
  if(NOT applies)
    return()
  endif()
  kova_fits_library_pch(fits ${target})
  if(NOT fits)
    return()
  endif()
  if(NOT TARGET kova_bench_pch)
    add_library(kova_bench_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/bench_pch.cpp)
    target_link_libraries(kova_bench_pch PRIVATE benchmark::benchmark)
    target_compile_options(kova_bench_pch PRIVATE ${KOVA_WARNINGS})
    target_precompile_headers(kova_bench_pch PRIVATE ${KOVA_LIBRARY_PCH} <benchmark/benchmark.h>)
    kova_pch_maker(kova_bench_pch)
  endif()
  target_precompile_headers(${target} REUSE_FROM kova_bench_pch)
endfunction()

# kova_shared_test_pch() makes, once, the object target whose precompiled
# header (KOVA_TEST_PCH, with the flags of every test source) the test
# executables reuse. Reusing needs the same compile options: a test
# executable that differs (say, Qt's position-independent code) passes
# NO_PCH to kova_module_tests.
function(kova_shared_test_pch)
  if(TARGET kova_test_pch)
    return()
  endif()
  add_library(kova_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp)
  target_link_libraries(kova_test_pch PRIVATE GTest::gtest GTest::gmock kova_testkit)
  target_compile_options(kova_test_pch PRIVATE ${KOVA_WARNINGS} ${KOVA_TEST_SANITIZER_FLAGS})
  target_precompile_headers(kova_test_pch PRIVATE ${KOVA_TEST_PCH})
  kova_pch_maker(kova_test_pch)
endfunction()

# kova_module_tests(<module target> [NO_PCH] [EACH_SUITE_ALONE]
#                   [LOCALES <locale>...]) builds
# tests/*.cpp of the current folder into one executable, <module>_tests,
# registered with ctest. The executable reuses the shared precompiled header;
# one whose compile options differ from it (say, Qt's position-independent
# code) passes NO_PCH. LOCALES runs the tests once in each locale (LC_ALL and
# LANG): under their own names in the first, under names ending in
# ".<language_TERRITORY>" ("ScriptedScreens.ru_RU") in each other.
function(kova_module_tests module)
  cmake_parse_arguments(ARG "EACH_SUITE_ALONE;NO_PCH" "" "SOURCES;LOCALES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  # SOURCES adds the tests of other folders (the node's places share one
  # executable).
  list(APPEND sources ${ARG_SOURCES})
  # KOVA_TEST_FILTER (a regular expression) narrows the test sources while
  # working on one part of a module.
  if(KOVA_TEST_FILTER)
    list(FILTER sources INCLUDE REGEX "${KOVA_TEST_FILTER}")
  endif()
  if(NOT sources)
    return()
  endif()
  # Under ThreadSanitizer a test executable's own objects come first on its
  # link line, so they supply the inline code of the standard library that
  # every library shares (the reference counts of shared_ptr among it). Plain
  # objects supply a variant the sanitizer cannot see through, and it then
  # reports the frees that follow the last release as races.
  get_directory_property(threaded KOVA_THREADED)
  if(KOVA_TSAN AND NOT threaded)
    message(FATAL_ERROR "${module}: tests built for ThreadSanitizer need the module marked THREADED")
  endif()
  set(exe ${module}_tests)
  kova_unity(${exe} sources ${sources})
  add_executable(${exe} ${sources})
  target_link_libraries(${exe} PRIVATE ${module} kova_testkit GTest::gtest GTest::gmock GTest::gtest_main)
  kova_target_flags(${exe} TEST)
  # GoogleTest and the standard library are parsed once for every test
  # executable. A header of an executable's own does not pay, even with the
  # module's heavy headers in it: the node host's took 38 s to build on one
  # core and saved its two batches under 4 s, the contracts' 20 s for 8 s,
  # the store's 12 s for 4 s, and Qt's tests' 6 s each for under 1 s. Their
  # batches spend their time generating code, not parsing.
  if(NOT ARG_NO_PCH)
    kova_shared_test_pch()
    target_precompile_headers(${exe} REUSE_FROM kova_test_pch)
  endif()
  # A test executable runs as one process: starting a sanitized process
  # costs about a tenth of a second, more than most tests. Executables whose
  # tests are slow (real stores, daemons, threads) run each suite alone, so
  # that ctest spreads them over the cores; a process per test would pay
  # each process's start (the sanitizers, the store's schema catalogue)
  # once per test.
  # "-" stands for the locale ctest runs in.
  set(locales ${ARG_LOCALES})
  if(NOT locales)
    set(locales "-")
  endif()
  set(first TRUE)
  foreach(locale IN LISTS locales)
    if(locale STREQUAL "-")
      set(locale "")
    endif()
    set(suffix "")
    if(NOT first)
      string(REGEX REPLACE "[.@].*$" "" suffix "${locale}")
      set(suffix ".${suffix}")
    endif()
    set(first FALSE)
    if(ARG_EACH_SUITE_ALONE)
      set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}${suffix}_suites.cmake)
      file(GENERATE OUTPUT ${include_file} CONTENT
"set(KOVA_SUITE_EXE \"$<TARGET_FILE:${exe}>\")
set(KOVA_SUITE_NAME \"${exe}${suffix}\")
set(KOVA_SUITE_DIR \"${CMAKE_CURRENT_BINARY_DIR}\")
set(KOVA_SUITE_SUFFIX \"${suffix}\")
set(KOVA_SUITE_LOCALE \"${locale}\")
include(\"${KOVA_SUITE_SCRIPT}\")
")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
    else()
      add_test(NAME ${exe}${suffix} COMMAND ${exe})
      if(locale)
        set_tests_properties(${exe}${suffix} PROPERTIES ENVIRONMENT "LC_ALL=${locale};LANG=${locale}")
      endif()
    endif()
  endforeach()
endfunction()

# kova_test_paths(<target> <NAME> <value> ...) tells a test executable where
# it finds its files at run time (data folders, helper programs). The values
# go to "<executable>.paths" beside the executable; the generated header
# "kova_test_paths.h" defines each NAME as a look-up in that file
# (kova/testkit/test_paths.h). Neither the compile commands nor any source
# text holds an absolute path, so a clone in another folder hits the
# compiler cache for every file, the ones that include the header too.
function(kova_test_paths target)
  set(header "// Generated by the build: where this test executable finds its files.\n#pragma once\n")
  string(APPEND header "#include \"kova/testkit/test_paths.h\"\n")
  set(values "")
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs name value)
    string(APPEND header "#define ${name} (::kova::testkit::test_path(\"${name}\"))\n")
    string(APPEND values "${name}=${value}\n")
  endwhile()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths)
  file(GENERATE OUTPUT ${dir}/kova_test_paths.h CONTENT "${header}")
  file(GENERATE OUTPUT $<TARGET_FILE:${target}>.paths CONTENT "${values}" TARGET ${target})
  target_include_directories(${target} PRIVATE ${dir})
  target_link_libraries(${target} PRIVATE kova_testkit)
endfunction()

# kova_fuzz_count(<out> <target> <option> <value> <default>) sets <out> to
# <value>, a positive whole number, or to <default> when it is empty.
function(kova_fuzz_count out target option value default)
  if(value STREQUAL "")
    set(${out} ${default} PARENT_SCOPE)
  elseif(value MATCHES "^[1-9][0-9]*$")
    set(${out} ${value} PARENT_SCOPE)
  else()
    message(FATAL_ERROR "${target}: ${option} is a positive whole number")
  endif()
endfunction()

# kova_fuzz_target(<name> <source> CORPUS <folder> [DICT <file>]
#                  [MAX_LEN <bytes>] [SLOW_SECONDS <seconds>] <libs...>)
# builds a fuzz target over the LLVMFuzzerTestOneInput entry, only in the
# fuzz build (scripts/fuzz, KOVA_FUZZ=ON: clang with libFuzzer), and lists it
# with its seed corpus, its dictionary, its longest input and the time past
# which an input counts as slow in the build folder's "fuzz-targets.txt",
# which scripts/fuzz reads. The ordinary test build replays each target's
# seed corpus instead.
#
# Without MAX_LEN the fuzzer makes inputs up to its own ceiling: 4,096 bytes,
# or the largest seed when one is longer. A target whose seed folder holds
# long seeds for another target (the core's targets share one) or one long
# seed for a single limit names a ceiling of its own: the shortest input
# that reaches every limit its parser has. Seeds past it are cut to it in a
# fuzzing run; the replay test still reads them whole.
#
# An input is slow past 1 s and hangs past ten times that. A target whose
# body's work is bounded by limits that allow more in the fuzz build (an
# interpreter run to its operation limit) names a time of its own
# (SLOW_SECONDS), with its reason beside it.
function(kova_fuzz_target name source)
  if(NOT KOVA_FUZZ)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "CORPUS;DICT;MAX_LEN;SLOW_SECONDS" "")
  if(NOT ARG_CORPUS)
    message(FATAL_ERROR "${name}: a fuzz target names its seed corpus (CORPUS)")
  endif()
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_UNPARSED_ARGUMENTS})
  kova_target_flags(${name})
  # The code starts on a page of its own, so the fuzzer's and the
  # sanitizer's runtimes (linked ahead of our code) sit at the same offsets
  # in every build. Otherwise each change of our code's read-only data moves
  # them by 16-byte steps; in one of four places the loop of the
  # sanitizer's fake-stack sweep (run once after every throw) straddles a
  # 64-byte line and a sweep takes about 40 us instead of 23, which moved a
  # target's rate by up to a quarter with no change in what it runs.
  # Sections nothing reaches from the entry are left out (see KOVA_FUZZ).
  target_link_options(${name} PRIVATE -fsanitize=fuzzer -Wl,-z,separate-code -Wl,--gc-sections)
  get_filename_component(corpus ${ARG_CORPUS} ABSOLUTE)
  set(dict "-")
  if(ARG_DICT)
    get_filename_component(dict ${ARG_DICT} ABSOLUTE)
  endif()
  kova_fuzz_count(max_len ${name} MAX_LEN "${ARG_MAX_LEN}" "-")
  kova_fuzz_count(slow ${name} SLOW_SECONDS "${ARG_SLOW_SECONDS}" 1)
  set_property(GLOBAL APPEND PROPERTY KOVA_FUZZ_TARGETS ${name})
  set_property(GLOBAL APPEND PROPERTY KOVA_FUZZ_LINES
    "${name}\t$<TARGET_FILE:${name}>\t${corpus}\t${dict}\t${max_len}\t${slow}")
endfunction()

# kova_fuzz_manifest() writes "fuzz-targets.txt" (a line per target: name,
# program, seed corpus, dictionary or "-", longest input or "-", seconds
# past which an input is slow, separated by tabs) and the target
# kova_fuzz_all that builds every fuzz target; called once, after the last
# module.
function(kova_fuzz_manifest)
  if(NOT KOVA_FUZZ)
    return()
  endif()
  get_property(names GLOBAL PROPERTY KOVA_FUZZ_TARGETS)
  get_property(lines GLOBAL PROPERTY KOVA_FUZZ_LINES)
  set(text "")
  foreach(line IN LISTS lines)
    string(APPEND text "${line}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets.txt CONTENT "${text}")
  add_custom_target(kova_fuzz_all DEPENDS ${names})
endfunction()

# kova_plain_generated(<target> [<source>...]) compiles what a code generator
# (moc, the QML type registration and cache compilers, rcc) adds to <target>
# without sanitizers and without -Werror: that code is not ours to fix, and
# the sanitizers would only slow it. The automoc file and every source of
# the target that lies in its binary folder count as generated (the target's
# own unity batches excepted); further generated files can be named.
#
# The QML cache compiler writes one source per QML file, each of which
# parses the QML engine's private headers (about 3.5 s) for a few hundred
# lines of its own; they are compiled in batches instead, like our sources.
# Each of them keeps its code in a namespace named after its file.
function(kova_plain_generated target)
  get_target_property(bin ${target} BINARY_DIR)
  get_target_property(sources ${target} SOURCES)
  set(generated ${bin}/${target}_autogen/mocs_compilation.cpp ${ARGN})
  set(qml_cache "")
  foreach(src IN LISTS sources)
    if(src MATCHES "^${bin}/${target}_unity/")
      continue()
    elseif(src MATCHES "^${bin}/\\.rcc/qmlcache/${target}_qml/.*\\.cpp$")
      list(APPEND qml_cache ${src})
    elseif(src MATCHES "^${bin}/")
      list(APPEND generated ${src})
    endif()
  endforeach()
  if(qml_cache AND KOVA_UNITY)
    kova_unity(${target}_qmlcache batches ${qml_cache})
    set_source_files_properties(${qml_cache} TARGET_DIRECTORY ${target}
      PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE ${batches})
    list(APPEND generated ${batches})
  else()
    list(APPEND generated ${qml_cache})
  endif()
  set_source_files_properties(${generated} TARGET_DIRECTORY ${target}
    PROPERTIES COMPILE_OPTIONS "-w;-fno-sanitize=all")
endfunction()
