# An image made by kytfwimage, programmed by KytFWU into the plug-in's
# virtual chip over one bridge; the chip then runs its version.
#   cmake -DTOOL=<kytfwimage> -DPROGRAM=<fwu_program_file> -DBRIDGE=usb|pcie -DWORK=<dir> [-DEMULATOR=...] -P ...
file(MAKE_DIRECTORY ${WORK})
string(REPEAT "KYT-ZQ firmware body " 3000 body)
file(WRITE ${WORK}/firmware.bin "${body}")
execute_process(COMMAND ${EMULATOR} ${TOOL} --version-word 0x00020009 --version-byte 0x29
  ${WORK}/firmware.bin ${WORK}/image.bin RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kytfwimage failed: ${rc}")
endif()
set(ENV{KYT_SIMULATOR} 1)
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${BRIDGE} ${WORK}/image.bin
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 300)
if(NOT rc EQUAL 0 OR NOT out MATCHES "Program: 1, progress 100%" OR NOT out MATCHES "firmware 0x00020009, version byte 0x29")
  message(FATAL_ERROR "programming over ${BRIDGE}: exit ${rc}\n${out}\n${err}")
endif()
