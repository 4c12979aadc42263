# Runs a program (through EMULATOR when given) on the virtual chip and wants
# exit code 0 and EXPECT in its standard output.
#   cmake -DPROGRAM=<exe> "-DARGS=a;b" -DEXPECT=<regex> [-DEMULATOR=<wine>] -P RunOnVirtualChip.cmake
set(ENV{KYT_SIMULATOR} 1)
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${ARGS} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
  TIMEOUT 300)
if(NOT rc EQUAL 0 OR NOT out MATCHES "${EXPECT}")
  message(FATAL_ERROR "${PROGRAM} ${ARGS}: exit ${rc}\n${out}\n${err}")
endif()
message(STATUS "${out}")
