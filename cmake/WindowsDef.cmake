# Writes a module-definition file (.def) for Visual Studio's linker from a
# library's list of exported symbols: the C names only (MSVC cannot use the
# C++ seams of MinGW's ABI), the g_ variables marked DATA.
#   cmake -DSYMBOLS=<list> -DLIBRARY=<name.dll> -DOUT=<file.def> -P WindowsDef.cmake
file(STRINGS ${SYMBOLS} names REGEX "^[^#]")
set(text "LIBRARY ${LIBRARY}\nEXPORTS\n")
foreach(name IN LISTS names)
  if(name MATCHES "^_Z")
    continue()
  elseif(name MATCHES "^g_")
    string(APPEND text "    ${name} DATA\n")
  else()
    string(APPEND text "    ${name}\n")
  endif()
endforeach()
file(WRITE ${OUT}.tmp "${text}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
