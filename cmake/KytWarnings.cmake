# kyt_warnings(target): the project's warning set on one target.
function(kyt_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wconversion -Wshadow
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
    # clang's -Wconversion also takes in sign changes, which GCC's leaves out
    # for C++; the same set on both compilers.
    $<$<CXX_COMPILER_ID:Clang>:-Wno-sign-conversion>)
  if(KYT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # In a unit every file but the generated one counts as a header to GCC,
  # so a test fixture in an anonymous namespace would be reported.
  if(KYT_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
  get_property(scheduled DIRECTORY PROPERTY KYT_TSAN_COLLECT)
  if(NOT scheduled)
    set_property(DIRECTORY PROPERTY KYT_TSAN_COLLECT ON)
    cmake_language(DEFER CALL kyt_tsan_collect)
  endif()
endfunction()

# The ThreadSanitizer job builds kyt_tsan_tests and runs the tests labelled
# tsan. At the end of each folder, every test there with that label puts
# its executable into kyt_tsan_tests: the target named like the test (up to
# its first '.', as in tst_x.someCase), or else all executables of the
# folder. So a threaded test joins the job by its label alone.
function(kyt_tsan_collect)
  if(NOT TARGET kyt_tsan_tests)
    return()
  endif()
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} LABELS labels)
    if(NOT "tsan" IN_LIST labels)
      continue()
    endif()
    string(REGEX REPLACE "\\..*$" "" executable "${test}")
    if(TARGET ${executable})
      add_dependencies(kyt_tsan_tests ${executable})
      continue()
    endif()
    get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        add_dependencies(kyt_tsan_tests ${target})
      endif()
    endforeach()
  endforeach()
endfunction()

# kyt_gtest(name LABEL label SOURCES ... LIBS ... [ENV VAR=value]): one
# GoogleTest executable registered with CTest. Its tests are discovered at
# build time and take one label; a test for the ThreadSanitizer job is
# added with add_test and the labels "...;tsan".
function(kyt_gtest name)
  cmake_parse_arguments(ARG "" "LABEL;ENV" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  kyt_warnings(${name})
  if(CMAKE_CROSSCOMPILING)
    # One test per executable: each run under the emulator (Wine) costs a start.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABEL}" ENVIRONMENT "${ARG_ENV}")
  else()
    gtest_discover_tests(${name} PROPERTIES LABELS "${ARG_LABEL}" ENVIRONMENT "${ARG_ENV}" DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
