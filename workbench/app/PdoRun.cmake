# Process-data trees, cyclic run, output editor, cycle figures and the
# live plot. Included by this folder's CMakeLists.txt.

# The value rules and the shared process images: no widgets, no library.
add_library(kyt_pdo_rules STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PdoValue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PdoImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CycleStats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PdoPlotData.cpp)
target_include_directories(kyt_pdo_rules PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kyt_pdo_rules PUBLIC Qt6::Core)
kyt_warnings(kyt_pdo_rules)

# Trees, worker, editor and plot.
add_library(kyt_pdo_run STATIC
  ${CMAKE_CURRENT_LIST_DIR}/SimpleTreeCtrl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MyNewTreeCtrl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MyDlgRxPDOOut.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CyclicWorker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PdoPlotWnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PdoRunCtrl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SimpleTreeCtrl.h
  ${CMAKE_CURRENT_LIST_DIR}/MyNewTreeCtrl.h
  ${CMAKE_CURRENT_LIST_DIR}/MyDlgRxPDOOut.h
  ${CMAKE_CURRENT_LIST_DIR}/CyclicWorker.h
  ${CMAKE_CURRENT_LIST_DIR}/CycleStats.h
  ${CMAKE_CURRENT_LIST_DIR}/PdoPlotWnd.h
  ${CMAKE_CURRENT_LIST_DIR}/PdoRunCtrl.h)
target_link_libraries(kyt_pdo_run PUBLIC kyt_pdo_rules kyt_config KytZQUDrv Qt6::Widgets)
kyt_warnings(kyt_pdo_run)

if(BUILD_TESTING)
  kyt_gtest(kyt_pdo_rules_test LABEL unit
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/tst_pdo_value.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/tst_pdo_stats_plot.cpp
    LIBS kyt_pdo_rules)
endif()
