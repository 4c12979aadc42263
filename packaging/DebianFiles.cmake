# Run by CPack on each package's staged files before the package is built:
# Debian wants a copyright file and a compressed changelog in
# /usr/share/doc/<package>, man pages compressed, and no programs that search
# libraries in places of their own (cmake --install keeps a relative RPATH so
# an installation may be moved; a package's libraries are in the system's path).
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(root ${CPACK_TEMPORARY_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX})
  if(NOT IS_DIRECTORY ${root})
    message(FATAL_ERROR "no staged files for ${component} in ${root}")
  endif()

  set(doc ${root}/share/doc/${package})
  file(MAKE_DIRECTORY ${doc})
  file(COPY_FILE ${CPACK_KYT_COPYRIGHT} ${doc}/copyright)
  file(COPY_FILE ${CPACK_KYT_CHANGELOG} ${doc}/changelog)
  file(GLOB_RECURSE manpages ${root}/share/man/*)
  foreach(file ${doc}/changelog ${manpages})
    if(file MATCHES "\\.gz$")
      continue()
    endif()
    execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "gzip ${file} failed")
    endif()
  endforeach()

  file(GLOB programs ${root}/bin/*)
  foreach(program IN LISTS programs)
    file(RPATH_REMOVE FILE ${program})
  endforeach()

  # Debian's Wireshark reads global Lua plug-ins from its multiarch folder
  # only; a build for /usr/local has no multiarch libdir.
  if(IS_DIRECTORY ${root}/lib/wireshark AND CPACK_KYT_MULTIARCH)
    file(MAKE_DIRECTORY ${root}/lib/${CPACK_KYT_MULTIARCH})
    file(RENAME ${root}/lib/wireshark ${root}/lib/${CPACK_KYT_MULTIARCH}/wireshark)
  endif()

  # Debian's python3 reads packages from /usr/lib/python3/dist-packages;
  # a build for /usr/local installs into python3.X/dist-packages. The
  # module finds the libraries in the system's path.
  file(GLOB python_dirs LIST_DIRECTORIES true ${root}/lib/python3.*/dist-packages)
  foreach(dir IN LISTS python_dirs)
    file(MAKE_DIRECTORY ${root}/lib/python3)
    file(RENAME ${dir} ${root}/lib/python3/dist-packages)
    cmake_path(GET dir PARENT_PATH versioned)
    file(REMOVE_RECURSE ${versioned})
  endforeach()
  file(GLOB_RECURSE modules ${root}/lib/python3/dist-packages/*.so)
  foreach(module IN LISTS modules)
    file(RPATH_REMOVE FILE ${module})
  endforeach()

  # Staged files keep the build's umask; a package's are 0644 and 0755.
  execute_process(COMMAND chmod -R u+rwX,go+rX,go-w ${root})
endforeach()
