# Every ctest has a time-out, so that a hung message box, pipe or port fails in seconds instead
# of ctest's default 1500 s. Tests are added only through these helpers, which require one; at
# the end of configuring, kr508_check_test_timeouts() refuses any test added around them.
#
#   kr508_add_test(<name> TIMEOUT <s> COMMAND <command>... [WORKING_DIRECTORY <dir>]
#                  [ENVIRONMENT <VAR=value>...])
#   kr508_gtest(<target> PREFIX <prefix> TIMEOUT <s> [WORKING_DIRECTORY <dir>])
#       every GoogleTest case of <target> as its own ctest <prefix><suite>.<case>, each with
#       that time-out
#
# Further properties (PASS_REGULAR_EXPRESSION, WILL_FAIL, ...) may be set afterwards with
# set_tests_properties; leave TIMEOUT to the helpers, which scale it.

# The sanitizers make everything several times slower: one factor for every time-out, 4 under
# them, else 1; -DKR508_TEST_TIMEOUT_SCALE=N sets another (a slow or crowded machine).
if(KR508_TEST_TIMEOUT_SCALE)
  set(kr508_timeout_scale ${KR508_TEST_TIMEOUT_SCALE})
elseif(KR508_SANITIZE OR KR508_SANITIZE_THREAD OR KR508_BUILD_FUZZ)
  set(kr508_timeout_scale 4)
else()
  set(kr508_timeout_scale 1)
endif()

# kr508_test_timeout(<var> <seconds>): the time-out to set, scaled.
function(kr508_test_timeout var seconds)
  if(NOT seconds MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "test time-out '${seconds}' is not a whole number of seconds")
  endif()
  math(EXPR scaled "${seconds} * ${kr508_timeout_scale}")
  set(${var} ${scaled} PARENT_SCOPE)
endfunction()

function(kr508_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT;WORKING_DIRECTORY" "COMMAND;ENVIRONMENT")
  if(NOT arg_TIMEOUT)
    message(FATAL_ERROR "kr508_add_test(${name}): TIMEOUT <seconds> is required")
  endif()
  if(NOT arg_COMMAND)
    message(FATAL_ERROR "kr508_add_test(${name}): COMMAND is required")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kr508_add_test(${name}): unexpected ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(where "")
  if(arg_WORKING_DIRECTORY)
    set(where WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
  endif()
  add_test(NAME ${name} COMMAND ${arg_COMMAND} ${where})
  kr508_test_timeout(timeout ${arg_TIMEOUT})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout})
  if(arg_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}")
  endif()
  # What the program keeps of each board goes to the build tree, one folder a test, never to
  # the user's own state folder; the folders said outright, which come first, are emptied.
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
    "XDG_STATE_HOME=${CMAKE_BINARY_DIR}/test-state/${name}" "KR508_STATE_DIR=" "STATE_DIRECTORY=")
  # Presets too.
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
    "XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-data/${name}")
  # The suites on a real display are the slowest (whole stacks under the sanitizers): started
  # first, as ctest has no times of its own yet in a fresh tree, they end with the rest.
  if(arg_COMMAND MATCHES "xcb-run\\.sh")
    set_tests_properties(${name} PROPERTIES COST 1000)
  endif()
  set_property(GLOBAL APPEND PROPERTY KR508_TIMED_TESTS ${name})
endfunction()

function(kr508_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX;TIMEOUT;WORKING_DIRECTORY" "")
  if(NOT arg_TIMEOUT)
    message(FATAL_ERROR "kr508_gtest(${target}): TIMEOUT <seconds> is required")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kr508_gtest(${target}): unexpected ${arg_UNPARSED_ARGUMENTS}")
  endif()
  include(GoogleTest)
  set(where "")
  if(arg_WORKING_DIRECTORY)
    set(where WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
  endif()
  kr508_test_timeout(timeout ${arg_TIMEOUT})
  # Listing the cases runs the program too, slower under the sanitizers.
  kr508_test_timeout(listing 10)
  gtest_discover_tests(${target} TEST_PREFIX ${arg_PREFIX} ${where} DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT ${listing} PROPERTIES TIMEOUT ${timeout})
  # The script that adds the cases at test time is the one the call just registered.
  get_property(scripts DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  list(GET scripts -1 script)
  set_property(GLOBAL APPEND PROPERTY KR508_TIMED_TEST_SCRIPTS ${script})
endfunction()

# Every test of the directory tree below dir that no helper added, into var.
function(kr508_untimed_tests var dir)
  get_property(timed GLOBAL PROPERTY KR508_TIMED_TESTS)
  get_property(timed_scripts GLOBAL PROPERTY KR508_TIMED_TEST_SCRIPTS)
  get_property(tests DIRECTORY ${dir} PROPERTY TESTS)
  get_property(scripts DIRECTORY ${dir} PROPERTY TEST_INCLUDE_FILES)
  set(found "")
  foreach(test IN LISTS tests)
    if(NOT test IN_LIST timed)
      list(APPEND found "${test} (${dir})")
    endif()
  endforeach()
  foreach(script IN LISTS scripts)
    if(NOT script IN_LIST timed_scripts)
      list(APPEND found "the cases that ${script} adds")
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    kr508_untimed_tests(below ${subdir})
    list(APPEND found ${below})
  endforeach()
  set(${var} "${found}" PARENT_SCOPE)
endfunction()

# Called last in the top directory: configuring fails while any test has no time-out.
function(kr508_check_test_timeouts)
  kr508_untimed_tests(untimed ${PROJECT_SOURCE_DIR})
  if(untimed)
    list(JOIN untimed "\n  " text)
    message(FATAL_ERROR "tests added without a time-out (use kr508_add_test or kr508_gtest, "
                        "cmake/Tests.cmake):\n  ${text}")
  endif()
endfunction()
