# Debian packages of an existing build: scripts/package runs CPack's DEB
# generator on the build tree, so packaging never compiles anything again.
# Each install() rule names its component; a component is one package:
#   Runtime     -> libkytzq<SOVERSION>  the three shared libraries, udev rules
#   Development -> libkytzq-dev         headers, .so links, CMake package, kytzq.pc
#   Simulator   -> kytzq-sim            the virtual chip plug-in
#   Tool        -> kyt                  command-line tools, man pages, completion
#   Workbench   -> kytoxa               KytOxa, desktop entry, icon, AppStream data
#   Python      -> python3-kytzq        the Python module kytzq
# The project version is the one version of all of them: the packages', the
# libraries' (SOVERSION is its major number) and the runtime package's name.

set(KYT_PACKAGE_MAINTAINER "KYT-ZQ host stack developers <kytzq-dev@example.com>"
  CACHE STRING "Maintainer field of the Debian packages")
set(KYT_PACKAGE_SOVERSION ${PROJECT_VERSION_MAJOR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kytzq)
set(CPACK_PACKAGE_VENDOR "KYT-ZQ host stack developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KYT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_COMPONENTS_ALL Runtime Development Tool Workbench)
if(TARGET kyt_sim_plugin)
  list(APPEND CPACK_COMPONENTS_ALL Simulator)
endif()
if(TARGET _kytzq)
  list(APPEND CPACK_COMPONENTS_ALL Python)
endif()
# The manual and the API reference, where the build can make them (target
# docs; scripts/package builds it).
if(TARGET docs)
  list(APPEND CPACK_COMPONENTS_ALL Doc)
endif()

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SOURCE kytzq)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# dpkg-shlibdeps finds the project's own libraries in the build tree; the
# dependency on their package comes from the component dependencies below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${PROJECT_BINARY_DIR}/platform ${PROJECT_BINARY_DIR}/master ${PROJECT_BINARY_DIR}/fwu)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libkytzq${KYT_PACKAGE_SOVERSION})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "host libraries for the KYT-ZQ EtherCAT master chip
The KYT-ZQ runs an EtherCAT master on a chip that a PC reaches over SPI,
through a USB HID bridge or a PCIe card with an AX99100 bridge.
.
This package holds the shared libraries: KYTPLATFORM (the host link),
KytZQUDrv (the KYT_* application interface) and KytFWU (the chip's firmware
update), and the udev rules that let the logged-in user reach the bridges.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/libkytzq/postinst
  ${PROJECT_SOURCE_DIR}/packaging/libkytzq/postrm
  ${PROJECT_SOURCE_DIR}/packaging/libkytzq/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libkytzq-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS Runtime)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "development files for the KYT-ZQ EtherCAT master chip
Headers (KytUsrDriver.h, KytPlatform.h, KytFWU.h), the CMake package
(find_package(KytZQ)) and the pkg-config file (kytzq) for programs that use
the KYT-ZQ host libraries.")

set(CPACK_DEBIAN_SIMULATOR_PACKAGE_NAME kytzq-sim)
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_SIMULATOR_DEPENDS Runtime)
set(CPACK_COMPONENT_SIMULATOR_DESCRIPTION "virtual KYT-ZQ EtherCAT master chip for programs without hardware
A virtual KYT-ZQ chip with a network of virtual EtherCAT slaves (drives,
I/O modules), loaded by the host library when KYT_SIMULATOR is set, so that
programs, kyt and KytOxa run without hardware. Production machines leave
this package out.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME kyt)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION electronics)
set(CPACK_COMPONENT_TOOL_DEPENDS Runtime)
set(CPACK_DEBIAN_TOOL_PACKAGE_SUGGESTS kytzq-sim)
set(CPACK_COMPONENT_TOOL_DESCRIPTION "command-line tool for the KYT-ZQ EtherCAT master chip
kyt opens the KYT-ZQ chip and offers its services as commands: the network
and its slaves, AL states, SDOs, object dictionaries, PDOs, FoE, SII EEPROMs,
registers, a cyclic run, frame traces and the chip's firmware update.
kytfwimage makes firmware image files for the update; kyt.lua shows the
frames of pcapng traces in Wireshark.")

set(CPACK_DEBIAN_WORKBENCH_PACKAGE_NAME kytoxa)
set(CPACK_DEBIAN_WORKBENCH_PACKAGE_SECTION electronics)
set(CPACK_COMPONENT_WORKBENCH_DEPENDS Runtime)
# Qt's platform plug-ins (xcb, offscreen) are loaded at run time, so
# dpkg-shlibdeps cannot see them; the menus carry CJK text.
set(CPACK_DEBIAN_WORKBENCH_PACKAGE_DEPENDS qt6-qpa-plugins)
set(CPACK_DEBIAN_WORKBENCH_PACKAGE_RECOMMENDS fonts-noto-cjk)
set(CPACK_DEBIAN_WORKBENCH_PACKAGE_SUGGESTS kytzq-sim)
set(CPACK_COMPONENT_WORKBENCH_DESCRIPTION "workbench for the KYT-ZQ EtherCAT master chip
KytOxa opens the KYT-ZQ chip, brings an EtherCAT network up, shows and
changes the slaves' states, shows and edits their process data in a cyclic
run, builds PDO configurations from the live network or an ENI file and
generates C source for them. Its tools are an SDO and object dictionary
dialog, an SII editor, a peripheral panel and the chip's firmware update.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-kytzq)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_COMPONENT_PYTHON_DEPENDS Runtime)
# The extension is built for one Python version, the one of the build.
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${KYT_PYTHON_DEPENDS}")
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS kytzq-sim)
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "Python module for the KYT-ZQ EtherCAT master chip
kytzq opens the KYT-ZQ chip (or the virtual chip of kytzq-sim) from Python,
brings the EtherCAT network up, reads and writes SDOs and process data by
name, runs the cyclic exchange on a background thread and transfers FoE
files and SII images: for end-of-line and regression tests in scripts and
pytest suites.")

set(CPACK_DEBIAN_DOC_PACKAGE_NAME kytzq-doc)
set(CPACK_DEBIAN_DOC_PACKAGE_SECTION doc)
set(CPACK_DEBIAN_DOC_PACKAGE_ARCHITECTURE all)
set(CPACK_COMPONENT_DOC_DESCRIPTION "user's manual and API reference for the KYT-ZQ EtherCAT master chip
The manual of the workbench KytOxa, the command-line tool kyt and the Python
module kytzq, with pictures of each window, and the reference of the C API
(KytUsrDriver.h, KytPlatform.h, KytFWU.h) with examples, as HTML in
/usr/share/doc/kytzq-doc/html. KytOxa's Help menu opens it.")

# Debian's documentation files, compressed man pages and no build-tree
# search paths: applied to each package's files before it is built.
string(TIMESTAMP KYT_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
set(CPACK_KYT_CHANGELOG ${PROJECT_BINARY_DIR}/packaging/changelog)
set(CPACK_KYT_COPYRIGHT ${PROJECT_SOURCE_DIR}/packaging/copyright)
set(CPACK_KYT_MULTIARCH "${CMAKE_LIBRARY_ARCHITECTURE}")
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/DebianFiles.cmake)

include(CPack)
