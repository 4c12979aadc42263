# Process-data trees, cyclic run, output editor, cycle figures and the
# live plot. Included by this folder's CMakeLists.txt.

# The value rules and the shared process images: no widgets; an entry's
# bits are read and written by the application library's process image.
add_library(kyt_pdo_rules STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PdoValue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PdoImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CycleStats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PdoPlotData.cpp)
target_include_directories(kyt_pdo_rules PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kyt_pdo_rules PUBLIC kyt_services Qt6::Core)
kyt_warnings(kyt_pdo_rules)

# The trees' item model over the network model and one process image, and
# what it says of an entry: no widgets.
add_library(kyt_pdo_model STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PdoEntryInfo.h
  ${CMAKE_CURRENT_LIST_DIR}/PdoEntryInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PdoTreeModel.h
  ${CMAKE_CURRENT_LIST_DIR}/PdoTreeModel.cpp)
target_link_libraries(kyt_pdo_model PUBLIC kyt_pdo_rules kyt_config kyt_tool_rules Qt6::Core)
kyt_warnings(kyt_pdo_model)

# Tree views, worker, editor and plot.
add_library(kyt_pdo_run STATIC
  ${CMAKE_CURRENT_LIST_DIR}/MyNewTreeCtrl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MyDlgRxPDOOut.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CyclicWorker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PdoPlotWnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecordDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecordingView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PdoRunCtrl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MyNewTreeCtrl.h
  ${CMAKE_CURRENT_LIST_DIR}/MyDlgRxPDOOut.h
  ${CMAKE_CURRENT_LIST_DIR}/CyclicWorker.h
  ${CMAKE_CURRENT_LIST_DIR}/CycleStats.h
  ${CMAKE_CURRENT_LIST_DIR}/PdoPlotWnd.h
  ${CMAKE_CURRENT_LIST_DIR}/RecordDlg.h
  ${CMAKE_CURRENT_LIST_DIR}/RecordingView.h
  ${CMAKE_CURRENT_LIST_DIR}/PdoRunCtrl.h)
target_link_libraries(kyt_pdo_run PUBLIC kyt_pdo_model KytZQUDrv Qt6::Widgets)
kyt_warnings(kyt_pdo_run)

if(BUILD_TESTING)
  kyt_gtest(kyt_pdo_rules_test LABEL unit
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/tst_pdo_value.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/tst_pdo_stats_plot.cpp
    LIBS kyt_pdo_rules)

  find_package(Qt6 REQUIRED COMPONENTS Test)
  add_executable(tst_pdo_model ${CMAKE_CURRENT_LIST_DIR}/tests/tst_pdo_model.cpp)
  target_link_libraries(tst_pdo_model PRIVATE kyt_pdo_model Qt6::Test)
  kyt_warnings(tst_pdo_model)
  add_test(NAME tst_pdo_model COMMAND tst_pdo_model)
  set_tests_properties(tst_pdo_model PROPERTIES LABELS "unit")
  add_executable(tst_rx_pdo_out ${CMAKE_CURRENT_LIST_DIR}/tests/tst_rx_pdo_out.cpp)
  target_link_libraries(tst_rx_pdo_out PRIVATE kyt_pdo_run Qt6::Test)
  kyt_warnings(tst_rx_pdo_out)
  add_test(NAME tst_rx_pdo_out COMMAND tst_rx_pdo_out)
  set_tests_properties(tst_rx_pdo_out PROPERTIES LABELS "gui" ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  add_executable(tst_pdo_tree ${CMAKE_CURRENT_LIST_DIR}/tests/tst_pdo_tree.cpp)
  target_link_libraries(tst_pdo_tree PRIVATE kyt_pdo_run Qt6::Test)
  kyt_warnings(tst_pdo_tree)
  add_test(NAME tst_pdo_tree COMMAND tst_pdo_tree)
  set_tests_properties(tst_pdo_tree PROPERTIES LABELS "gui" ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

# Trees, worker and editor on the virtual chip of the test process.
if(BUILD_TESTING AND TARGET kyt_sim)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  add_executable(tst_pdo_run ${CMAKE_CURRENT_LIST_DIR}/tests/tst_pdo_run.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/SimSession.h)
  target_link_libraries(tst_pdo_run PRIVATE kyt_pdo_run kyt_config Qt6::Test)
  kyt_warnings(tst_pdo_run)
  set(_pdo_run_cases treesShowTheNetwork runRefusedOutsideSafeOpAndOp inputTreeFollowsTheNetwork
      controlwordListWritesAtOnceEvenWhenCancelled stopEndsTheWorker closeWhileRunningReturnsWithinASecond
      plotFollowsChosenValues)
  foreach(_case IN LISTS _pdo_run_cases)
    add_test(NAME tst_pdo_run.${_case} COMMAND tst_pdo_run ${_case})
    set_tests_properties(tst_pdo_run.${_case} PROPERTIES LABELS "gui"
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KYT_SIMULATOR=1")
  endforeach()
  # The worker and the editor at once; the ThreadSanitizer job runs it.
  add_test(NAME tst_pdo_run.driveFollowsTheSliderWhileRunning
    COMMAND tst_pdo_run driveFollowsTheSliderWhileRunning)
  set_tests_properties(tst_pdo_run.driveFollowsTheSliderWhileRunning PROPERTIES LABELS "gui;tsan"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KYT_SIMULATOR=1;TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=${CMAKE_CURRENT_LIST_DIR}/tests/tsan-qt.supp")
endif()

if(BUILD_TESTING AND TARGET kyt_sim)
  add_executable(tst_pdo_tree_eni ${CMAKE_CURRENT_LIST_DIR}/tests/tst_pdo_tree_eni.cpp)
  target_link_libraries(tst_pdo_tree_eni PRIVATE kyt_pdo_run kyt_config Qt6::Test)
  kyt_warnings(tst_pdo_tree_eni)
  add_test(NAME tst_pdo_tree_eni COMMAND tst_pdo_tree_eni)
  set_tests_properties(tst_pdo_tree_eni PROPERTIES LABELS "gui"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KYT_SIMULATOR=${CMAKE_CURRENT_LIST_DIR}/tests/data/three_slaves.xml")
endif()

if(BUILD_TESTING AND TARGET kyt_sim)
  add_executable(tst_pdo_tree_sii ${CMAKE_CURRENT_LIST_DIR}/tests/tst_pdo_tree_sii.cpp)
  target_link_libraries(tst_pdo_tree_sii PRIVATE kyt_pdo_run kyt_config Qt6::Test)
  kyt_warnings(tst_pdo_tree_sii)
  add_test(NAME tst_pdo_tree_sii COMMAND tst_pdo_tree_sii)
  set_tests_properties(tst_pdo_tree_sii PROPERTIES LABELS "gui"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KYT_SIMULATOR=${PROJECT_SOURCE_DIR}/sim/tests/data/esi_line.txt")
endif()

if(KYT_BUILD_BENCH)
  add_executable(bench_pdo_run ${PROJECT_SOURCE_DIR}/bench/pdo_run_bench.cpp)
  target_link_libraries(bench_pdo_run PRIVATE kyt_pdo_run kyt_config benchmark::benchmark)
  kyt_warnings(bench_pdo_run)
endif()

# The run from the main window, on virtual chips under the platform's transports.
if(BUILD_TESTING AND TARGET kyt_sim)
  add_executable(tst_kytoxa_run ${CMAKE_CURRENT_LIST_DIR}/tests/tst_kytoxa_run.cpp)
  target_link_libraries(tst_kytoxa_run PRIVATE kytoxa_app kyt_sim kyt_platform_testsupport Qt6::Test)
  kyt_warnings(tst_kytoxa_run)
  add_test(NAME tst_kytoxa_run COMMAND tst_kytoxa_run)
  set_tests_properties(tst_kytoxa_run PROPERTIES LABELS "gui;integration" ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
