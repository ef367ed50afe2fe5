# CPack: three Debian packages, split as Debian splits a library.
#
#   korvelin          the command, its man page and documents    (Runtime)
#   libkorvelin1      libkorvelin.so.1, named after its SONAME    (Library)
#   libkorvelin-dev   headers, libkorvelin.a, the libkorvelin.so  (Development)
#                     link, korvelin.pc and the CMake package
#
#   cmake --build <build> && (cd <build> && cpack -G DEB)
#   dpkg-deb -c <build>/libkorvelin1_<version>_<arch>.deb
#
# What Debian asks of every package, and lintian checks, comes from here:
# /usr/share/doc/<package>/copyright (machine-readable, from LICENSE) and
# changelog.gz (a native package's changelog), the library's ldconfig
# trigger, and the reasoned override for the static command. Those files go
# in components of their own that a plain `cmake --install` leaves out;
# each package is a group of its install component and its Debian one.

# The release date (KORVELIN_RELEASE_DATE, YYYY-MM-DD from CHANGELOG.md) as
# the Debian changelog writes it, "Thu, 31 Dec 2026 00:00:00 +0000"; the
# weekday by Zeller's congruence.
string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" _ "${KORVELIN_RELEASE_DATE}")
math(EXPR korvelin_year "${CMAKE_MATCH_1}")
math(EXPR korvelin_month "${CMAKE_MATCH_2}")
math(EXPR korvelin_day "${CMAKE_MATCH_3}")
set(korvelin_y ${korvelin_year})
set(korvelin_m ${korvelin_month})
if(korvelin_m LESS 3)
  math(EXPR korvelin_m "${korvelin_m} + 12")
  math(EXPR korvelin_y "${korvelin_y} - 1")
endif()
math(EXPR korvelin_weekday
  "(${korvelin_day} + (13 * (${korvelin_m} + 1)) / 5 + ${korvelin_y} + ${korvelin_y} / 4 - ${korvelin_y} / 100 + ${korvelin_y} / 400) % 7")
set(korvelin_weekdays Sat Sun Mon Tue Wed Thu Fri)
list(GET korvelin_weekdays ${korvelin_weekday} korvelin_weekday)
math(EXPR korvelin_month "${korvelin_month} - 1")
set(korvelin_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET korvelin_months ${korvelin_month} korvelin_month)
set(korvelin_debian_date "${korvelin_weekday}, ${CMAKE_MATCH_3} ${korvelin_month} ${korvelin_year} 00:00:00 +0000")

set(CPACK_PACKAGE_NAME korvelin)
set(CPACK_PACKAGE_VENDOR "korvelin")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# The long description below each package's summary, one line of the control
# file per line here.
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
# One source for the three, whose changelog each carries.
set(CPACK_DEBIAN_PACKAGE_SOURCE korvelin)
# One package per install component (with its Debian files, below). The
# command is linked statically and needs no library of its own; the
# development files need the library of the same version.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Library Development DebianRuntime DebianLibrary DebianDevelopment)
foreach(component Runtime Library Development)
  string(TOUPPER ${component} upper)
  set(CPACK_COMPONENT_${upper}_GROUP ${component})
  set(CPACK_COMPONENT_DEBIAN${upper}_GROUP ${component})
endforeach()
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
# Each package's description: its own summary, then the common text and
# what this package holds.
string(JOIN "\n" CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "packer for the LZH container of CP/M systems"
  ${CPACK_DEBIAN_PACKAGE_DESCRIPTION}
  "."
  "This package holds the command korvelin. The library is in"
  "libkorvelin${PROJECT_VERSION_MAJOR}, what building against it needs in libkorvelin-dev.")
string(JOIN "\n" CPACK_COMPONENT_LIBRARY_DESCRIPTION
  "library that packs files into the LZH container of CP/M systems"
  ${CPACK_DEBIAN_PACKAGE_DESCRIPTION}
  "."
  "This package holds the shared library libkorvelin.so.${PROJECT_VERSION_MAJOR}, with a C"
  "interface and a C++ one.")
string(JOIN "\n" CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "development files for libkorvelin, the CP/M LZH packing library"
  ${CPACK_DEBIAN_PACKAGE_DESCRIPTION}
  "."
  "This package holds the headers korvelin/korvelin.h (C) and"
  "korvelin/korvelin.hpp (C++), the static library libkorvelin.a, the link"
  "libkorvelin.so, the pkg-config file korvelin.pc and the CMake package:"
  "find_package(korvelin CONFIG) gives korvelin::korvelin and"
  "korvelin::korvelin_shared.")

# The dependencies, each on purpose: the library's (libc6, libstdc++6,
# libgcc-s1, at the versions it was linked against) are read off it by
# dpkg-shlibdeps, without which cpack refuses to make the packages
# (KorvelinCPackDeb.cmake); the -dev package's is the library of its
# version, above; the command is linked statically and needs none, which
# cpack notes as "the package will have no dependencies".
find_program(KORVELIN_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(KORVELIN_DPKG_SHLIBDEPS)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SHLIBDEPS ON)
set(CPACK_KORVELIN_DPKG_SHLIBDEPS "${KORVELIN_DPKG_SHLIBDEPS}")

# What Debian wants beside each package's files. The copyright file is
# LICENSE in the machine-readable format, which calls this licence Expat.
set(korvelin_debian ${PROJECT_BINARY_DIR}/debian)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE korvelin_license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
string(REGEX REPLACE "^.*\nCopyright \\(c\\) ([^\n]*)\n\n" "" korvelin_license_text "${korvelin_license}")
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${korvelin_license}")
set(korvelin_copyright_holder "${CMAKE_MATCH_1}")
string(STRIP "${korvelin_license_text}" korvelin_license_text)
string(REGEX REPLACE "\n\n" "\n.\n" korvelin_license_text "${korvelin_license_text}")
string(REGEX REPLACE "\n" "\n " korvelin_license_text "${korvelin_license_text}")
file(WRITE ${korvelin_debian}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: korvelin\n"
  "\n"
  "Files: *\n"
  "Copyright: ${korvelin_copyright_holder}\n"
  "License: Expat\n"
  " ${korvelin_license_text}\n")
file(WRITE ${korvelin_debian}/changelog
  "korvelin (${PROJECT_VERSION}) unstable; urgency=medium\n"
  "\n"
  "  * Version ${PROJECT_VERSION}; CHANGELOG.md in the source and in the\n"
  "    korvelin package lists the changes.\n"
  "\n"
  " -- ${KORVELIN_PACKAGE_CONTACT}  ${korvelin_debian_date}\n")
# -n: no name or time stamp in the archive, so each configure gives the same
# bytes. KORVELIN_GZIP is found with the man page's rules.
set(korvelin_changelog ${korvelin_debian}/changelog)
if(KORVELIN_GZIP)
  execute_process(COMMAND ${KORVELIN_GZIP} -9 -n -c ${korvelin_debian}/changelog
    OUTPUT_FILE ${korvelin_debian}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
  set(korvelin_changelog ${korvelin_debian}/changelog.gz)
endif()
file(WRITE ${korvelin_debian}/triggers "activate-noawait ldconfig\n")
file(WRITE ${korvelin_debian}/korvelin.lintian-overrides
  "# Static on purpose: most packed files are small, so start-up is most of a\n"
  "# run, and a static command starts in about half the instructions.\n"
  "korvelin: statically-linked-binary [usr/bin/korvelin]\n"
  "# The README beside it links the licence by this name; the copyright file\n"
  "# holds the same text.\n"
  "korvelin: extra-license-file [usr/share/doc/korvelin/LICENSE]\n")
file(WRITE ${korvelin_debian}/libkorvelin.lintian-overrides
  "# The shlibs file asks for this version or later of every package built\n"
  "# against it; a symbols file would need each symbol's first version, which\n"
  "# the releases before this one did not record.\n"
  "${CPACK_DEBIAN_LIBRARY_PACKAGE_NAME}: no-symbols-control-file usr/lib/*/libkorvelin.so.${PROJECT_VERSION}\n")
foreach(component Runtime Library Development)
  string(TOUPPER ${component} upper)
  set(package "${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
  install(FILES ${korvelin_debian}/copyright ${korvelin_changelog}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT Debian${component} EXCLUDE_FROM_ALL)
endforeach()
install(FILES ${korvelin_debian}/korvelin.lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME korvelin
  COMPONENT DebianRuntime EXCLUDE_FROM_ALL)
install(FILES ${korvelin_debian}/libkorvelin.lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${CPACK_DEBIAN_LIBRARY_PACKAGE_NAME}
  COMPONENT DebianLibrary EXCLUDE_FROM_ALL)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${korvelin_debian}/triggers)

# Each package's own summary, and the library's package without the
# maintainer scripts that CPack writes beside the trigger
# (KorvelinCPackDeb.cmake). Only CPACK_ variables reach cpack's scripts.
find_program(KORVELIN_DPKG_DEB dpkg-deb)
mark_as_advanced(KORVELIN_DPKG_DEB)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/KorvelinCPackDeb.cmake)
set(CPACK_KORVELIN_RELEASE_DATE ${KORVELIN_RELEASE_DATE})
if(KORVELIN_DPKG_DEB)
  set(CPACK_KORVELIN_DPKG_DEB ${KORVELIN_DPKG_DEB})
  set(CPACK_KORVELIN_TRIGGERED_PACKAGE ${CPACK_DEBIAN_LIBRARY_PACKAGE_NAME})
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/KorvelinCPackDeb.cmake)
endif()

include(CPack)
