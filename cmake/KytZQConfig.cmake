# find_package(KytZQ [COMPONENTS Simulator]): the two libraries as
# KytZQ::KytZQUDrv and KytZQ::KYTPLATFORM. The Simulator component is the
# virtual chip plug-in (KytZQ::Simulator, a module that KYTPLATFORM loads
# itself when KYT_SIMULATOR is set; programs never link it); production
# packages may leave it out.
include("${CMAKE_CURRENT_LIST_DIR}/KytZQTargets.cmake")

foreach(component IN LISTS KytZQ_FIND_COMPONENTS)
  if(component STREQUAL "Simulator" AND EXISTS "${CMAKE_CURRENT_LIST_DIR}/KytZQSimulatorTargets.cmake")
    include("${CMAKE_CURRENT_LIST_DIR}/KytZQSimulatorTargets.cmake")
    set(KytZQ_${component}_FOUND TRUE)
  else()
    set(KytZQ_${component}_FOUND FALSE)
    if(KytZQ_FIND_REQUIRED_${component})
      set(KytZQ_FOUND FALSE)
      set(KytZQ_NOT_FOUND_MESSAGE "KytZQ: component ${component} is not installed")
    endif()
  endif()
endforeach()
