# totem_test(<name> [THREADED] [PREFIX <text>] <sources>...): one GoogleTest
# program, each of its tests a CTest test, named with PREFIX in front when
# given (so that `ctest -R office` finds a room's tests). THREADED marks a
# program that runs several threads at once: the tsan preset builds those
# (target totem_threaded_tests) and runs the tests labelled "threads".
include(GoogleTest)
add_custom_target(totem_threaded_tests)

function(totem_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "THREADED" "PREFIX" "")
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE GTest::gtest_main)
  set(labels)
  if(arg_THREADED)
    set(labels PROPERTIES LABELS threads)
    add_dependencies(totem_threaded_tests ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 TEST_PREFIX "${arg_PREFIX}" ${labels})
endfunction()
