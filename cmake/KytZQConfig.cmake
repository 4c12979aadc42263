include("${CMAKE_CURRENT_LIST_DIR}/KytZQTargets.cmake")
