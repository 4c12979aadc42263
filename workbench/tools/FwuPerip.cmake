# The peripheral panel and the chip firmware update dialog.

# Panel rules and worker steps, without widgets.
add_library(kyt_perip_rules STATIC perip/PeripModel.h perip/PeripModel.cpp)
target_include_directories(kyt_perip_rules PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/perip)
target_link_libraries(kyt_perip_rules PUBLIC KytZQUDrv)
kyt_warnings(kyt_perip_rules)


if(BUILD_TESTING AND TARGET kyt_sim)
  kyt_gtest(test_perip_rules LABEL integration
    SOURCES tests/PeripRulesTest.cpp
    LIBS kyt_perip_rules kyt_sim kyt_platform_testsupport)
  target_include_directories(test_perip_rules PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)

endif()
