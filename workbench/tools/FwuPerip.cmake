# The peripheral panel and the chip firmware update dialog.

# Panel rules and worker steps, without widgets.
add_library(kyt_perip_rules STATIC perip/PeripModel.h perip/PeripModel.cpp)
target_include_directories(kyt_perip_rules PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/perip)
target_link_libraries(kyt_perip_rules PUBLIC KytZQUDrv)
kyt_warnings(kyt_perip_rules)

if(TARGET kyt_prompt)
  add_library(kyt_perip STATIC
    perip/CKytPerip.h perip/CKytPerip.cpp perip/PeripWorker.h perip/PeripWorker.cpp)
  target_link_libraries(kyt_perip PUBLIC kyt_perip_rules kyt_prompt Qt6::Widgets)
  kyt_warnings(kyt_perip)

  add_library(kyt_fwud STATIC fwud/CFwudDlg.h fwud/CFwudDlg.cpp)
  target_include_directories(kyt_fwud PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/fwud)
  target_link_libraries(kyt_fwud PUBLIC KytFWU KytZQUDrv kyt_prompt Qt6::Widgets)
  kyt_warnings(kyt_fwud)
endif()

if(BUILD_TESTING AND TARGET kyt_sim)
  kyt_gtest(test_perip_rules LABEL integration
    SOURCES tests/PeripRulesTest.cpp
    LIBS kyt_perip_rules kyt_sim kyt_platform_testsupport)
  target_include_directories(test_perip_rules PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)

  if(TARGET kyt_prompt)
    foreach(name tst_perip_dlg tst_fwud_dlg)
      add_executable(${name} tests/${name}.cpp tests/ChipBench.h)
      target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      target_link_libraries(${name} PRIVATE kyt_perip kyt_fwud kyt_fwu_image kyt_sim kyt_platform_testsupport Qt6::Test)
      kyt_warnings(${name})
      add_test(NAME ${name} COMMAND ${name})
      set_tests_properties(${name} PROPERTIES LABELS "gui;integration" ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endforeach()
  endif()
endif()
