# kyt_warnings(target): the project's warning set on one target.
function(kyt_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wconversion -Wshadow
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
  if(KYT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# kyt_gtest(name LABEL label SOURCES ... LIBS ... [ENV VAR=value]): one
# GoogleTest executable registered with CTest.
function(kyt_gtest name)
  cmake_parse_arguments(ARG "" "LABEL;ENV" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  kyt_warnings(${name})
  gtest_discover_tests(${name} PROPERTIES LABELS "${ARG_LABEL}" ENVIRONMENT "${ARG_ENV}" DISCOVERY_TIMEOUT 60)
endfunction()
