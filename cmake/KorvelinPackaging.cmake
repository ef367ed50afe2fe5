# CPack: three Debian packages, split as Debian splits a library.
#
#   korvelin          the command, its man page and documents    (Runtime)
#   libkorvelin1      libkorvelin.so.1, named after its SONAME    (Library)
#   libkorvelin-dev   headers, libkorvelin.a, the libkorvelin.so  (Development)
#                     link, korvelin.pc and the CMake package
#
#   cmake --build <build> && (cd <build> && cpack -G DEB)
#   dpkg-deb -c <build>/libkorvelin1_<version>_<arch>.deb

set(KORVELIN_PACKAGE_CONTACT "korvelin maintainers <korvelin-maintainers@example.org>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_PACKAGE_NAME korvelin)
set(CPACK_PACKAGE_VENDOR "korvelin")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# The long description below the summary, one line of the control file per
# line here.
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "korvelin packs one file into the LZH container read by CP/M systems: the"
  "76 FD signature, the file's 8.3 name and an optional bracketed stamp, the"
  "data compressed with a 2048-byte sliding window and an adaptive Huffman"
  "code, a 16-bit checksum and 1A filler up to whole 128-byte records. It"
  "only packs.")
set(CPACK_PACKAGE_CONTACT "${KORVELIN_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY korvelin)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KORVELIN_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# One package per install component. The command is linked statically and
# needs no library of its own; the development files need the library of the
# same version.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Library Development)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME korvelin)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libkorvelin${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libkorvelin-dev)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libkorvelin${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})")
# The shlibs file of the package that holds a shared library, so that
# packages built against it depend on it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# Each package's description: the summary above, then the common text and
# what this package holds.
string(JOIN "\n" CPACK_COMPONENT_RUNTIME_DESCRIPTION
  ${CPACK_DEBIAN_PACKAGE_DESCRIPTION}
  "."
  "This package holds the command korvelin. The library is in"
  "libkorvelin${PROJECT_VERSION_MAJOR}, what building against it needs in libkorvelin-dev.")
string(JOIN "\n" CPACK_COMPONENT_LIBRARY_DESCRIPTION
  ${CPACK_DEBIAN_PACKAGE_DESCRIPTION}
  "."
  "This package holds the shared library libkorvelin.so.${PROJECT_VERSION_MAJOR}, with a C"
  "interface and a C++ one.")
string(JOIN "\n" CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  ${CPACK_DEBIAN_PACKAGE_DESCRIPTION}
  "."
  "This package holds the headers korvelin/korvelin.h (C) and"
  "korvelin/korvelin.hpp (C++), the static library libkorvelin.a, the link"
  "libkorvelin.so, the pkg-config file korvelin.pc and the CMake package:"
  "find_package(korvelin CONFIG) gives korvelin::korvelin and"
  "korvelin::korvelin_shared.")

# Dependencies (libc6, libstdc++6, libgcc-s1) are read off the binary when
# dpkg-shlibdeps is there to do it.
find_program(KORVELIN_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(KORVELIN_DPKG_SHLIBDEPS)
if(KORVELIN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
