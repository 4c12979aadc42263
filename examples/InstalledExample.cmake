# Installs the libraries into a scratch prefix, builds the example against
# that installation alone and runs it on the virtual chip over one bridge:
# the network must reach OP and the first drive its target position. The
# virtual chip is the installed plug-in, found beside the installed platform
# library.
#   -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DLIBDIR=... -DBRIDGE=usb|pcie
#   -DWITH=cmake (find_package) | pkg-config (-DPKG_CONFIG=... -DCC=...: one
#   compiler call with `pkg-config --cflags --libs kytzq`, as a Makefile would)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()

if(WITH STREQUAL "pkg-config")
  set(ENV{PKG_CONFIG_PATH} ${WORK_DIR}/prefix/${LIBDIR}/pkgconfig)
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs kytzq
                  RESULT_VARIABLE rc OUTPUT_VARIABLE flags ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know kytzq:\n${err}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  file(MAKE_DIRECTORY ${WORK_DIR}/build)
  execute_process(COMMAND ${CC} -o ${WORK_DIR}/build/kyt_bringup ${SOURCE_DIR}/examples/bringup.c ${flags}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "building with pkg-config flags (${flags}) failed:\n${out}")
  endif()
else()
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/standalone -B ${WORK_DIR}/build
                          -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix -DCMAKE_BUILD_TYPE=Release
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configure against the installation failed:\n${out}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "build against the installation failed:\n${out}")
  endif()
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=KYT_SIM_PLUGIN KYT_SIMULATOR=1
                        LD_LIBRARY_PATH=${WORK_DIR}/prefix/${LIBDIR}
                        ${WORK_DIR}/build/kyt_bringup ${BRIDGE} 300
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the example failed (${rc})")
endif()
if(NOT out MATCHES "network in OP" OR NOT out MATCHES "actual position 100000 \\(target 100000\\)")
  message(FATAL_ERROR "the network did not reach OP or the drive did not arrive")
endif()
