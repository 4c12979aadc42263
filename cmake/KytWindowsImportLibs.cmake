# Import libraries of the C libraries for Visual Studio: <name>.def from the
# symbols list, <name>.lib from it with dlltool. MinGW links the lib<name>.dll.a
# the linker writes.
find_program(KYT_DLLTOOL NAMES ${KYT_MINGW_PREFIX}-dlltool dlltool REQUIRED)

function(kyt_msvc_import_lib target symbols)
  set(def ${PROJECT_BINARY_DIR}/lib/${target}.def)
  set(lib ${PROJECT_BINARY_DIR}/lib/${target}.lib)
  add_custom_command(OUTPUT ${def} ${lib}
    COMMAND ${CMAKE_COMMAND} -DSYMBOLS=${symbols} -DLIBRARY=${target}.dll -DOUT=${def}
            -P ${PROJECT_SOURCE_DIR}/cmake/WindowsDef.cmake
    COMMAND ${KYT_DLLTOOL} --input-def ${def} --dllname ${target}.dll --output-lib ${lib} --machine i386:x86-64
    DEPENDS ${symbols} ${PROJECT_SOURCE_DIR}/cmake/WindowsDef.cmake
    COMMENT "Visual Studio import library ${target}.lib")
  add_custom_target(${target}_msvc_lib ALL DEPENDS ${lib})
endfunction()
