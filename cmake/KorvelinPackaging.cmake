# CPack: one Debian package with the command, its man page and the library.
#
#   cmake --build <build> && (cd <build> && cpack -G DEB)
#   dpkg-deb -c <build>/korvelin_<version>_<arch>.deb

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
  "only packs."
  "."
  "The package also holds the static library libkorvelin.a, its header and"
  "a CMake package: find_package(korvelin CONFIG) gives korvelin::korvelin.")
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
# The library and the command go into one package.
set(CPACK_DEB_COMPONENT_INSTALL OFF)
# Dependencies (libc6, libstdc++6, libgcc-s1) are read off the binary when
# dpkg-shlibdeps is there to do it.
find_program(KORVELIN_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(KORVELIN_DPKG_SHLIBDEPS)
if(KORVELIN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
