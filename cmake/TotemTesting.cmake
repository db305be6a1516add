# totem_test(<name> [THREADED] <sources>...): one GoogleTest program, each of
# its tests a CTest test. THREADED marks a program that runs several threads
# at once: the tsan preset builds those (target totem_threaded_tests) and runs
# the tests labelled "threads".
include(GoogleTest)
add_custom_target(totem_threaded_tests)

function(totem_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "THREADED" "" "")
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE GTest::gtest_main)
  if(arg_THREADED)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES LABELS threads)
    add_dependencies(totem_threaded_tests ${name})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30)
  endif()
endfunction()
