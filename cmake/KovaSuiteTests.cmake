# Read by ctest before it runs the tests of one folder (a TEST_INCLUDE_FILES
# entry written by kova_module_tests ... EACH_SUITE_ALONE). It lists the
# suites of the test executable KOVA_SUITE_EXE and registers each as a ctest
# entry of its own running only that suite, so that ctest spreads the suites
# over the cores while each process pays its start once per suite.
#
# KOVA_SUITE_SUFFIX ends each entry's name and KOVA_SUITE_LOCALE, when set,
# is the locale (LC_ALL and LANG) the entries run in.
#
# An executable that is missing or cannot list its tests still gets an entry,
# which fails: no test may silently go unrun.
if(NOT EXISTS "${KOVA_SUITE_EXE}")
  add_test("${KOVA_SUITE_NAME}_NOT_BUILT" "${KOVA_SUITE_EXE}")
  return()
endif()
execute_process(COMMAND "${KOVA_SUITE_EXE}" --gtest_list_tests
                WORKING_DIRECTORY "${KOVA_SUITE_DIR}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE listed TIMEOUT 60)
if(NOT listed EQUAL 0)
  add_test("${KOVA_SUITE_NAME}_NOT_LISTED" "${KOVA_SUITE_EXE}" --gtest_list_tests)
  return()
endif()
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # A suite line starts in the first column and its name ends with a dot;
  # typed and value-parameterised suites carry their prefix or index
  # ("Prefix/Suite.", "Suite/0.  # TypeParam = int").
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    add_test("${suite}${KOVA_SUITE_SUFFIX}" "${KOVA_SUITE_EXE}" "--gtest_filter=${suite}.*")
    set_tests_properties("${suite}${KOVA_SUITE_SUFFIX}" PROPERTIES WORKING_DIRECTORY "${KOVA_SUITE_DIR}")
    if(KOVA_SUITE_LOCALE)
      set_tests_properties("${suite}${KOVA_SUITE_SUFFIX}" PROPERTIES
        ENVIRONMENT "LC_ALL=${KOVA_SUITE_LOCALE};LANG=${KOVA_SUITE_LOCALE}")
    endif()
  endif()
endforeach()
