# Install rules and the CMake package of korvelin.
#
#   bin/korvelin                                    component Runtime
#   share/man/man1/korvelin.1[.gz]                  component Runtime
#   share/doc/korvelin/{README,CHANGELOG,format}.md component Runtime
#   lib/libkorvelin.a                               component Development
#   include/korvelin/korvelin.hpp                   component Development
#   lib/cmake/korvelin/korvelin{Config,ConfigVersion,Targets*}.cmake
#                                                   component Development
#
# A consumer does find_package(korvelin CONFIG) and links korvelin::korvelin.

include(CMakePackageConfigHelpers)

set(KORVELIN_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/korvelin"
    CACHE STRING "Where the CMake package files are installed, relative to the prefix")
mark_as_advanced(KORVELIN_INSTALL_CMAKEDIR)

install(TARGETS korvelin
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)

install(TARGETS korvelin_core EXPORT korvelinTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(FILES ${PROJECT_SOURCE_DIR}/include/korvelin/korvelin.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korvelin COMPONENT Development)

install(EXPORT korvelinTargets
  NAMESPACE korvelin::
  DESTINATION ${KORVELIN_INSTALL_CMAKEDIR}
  COMPONENT Development)
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/korvelinConfig.cmake.in
  ${PROJECT_BINARY_DIR}/korvelinConfig.cmake
  INSTALL_DESTINATION ${KORVELIN_INSTALL_CMAKEDIR}
  NO_SET_AND_CHECK_MACRO NO_CHECK_REQUIRED_COMPONENTS_MACRO)
# 1.x consumers keep working with any later 1.y; the library is built for one
# architecture, so the pointer size has to agree as well.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/korvelinConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/korvelinConfig.cmake ${PROJECT_BINARY_DIR}/korvelinConfigVersion.cmake
  DESTINATION ${KORVELIN_INSTALL_CMAKEDIR} COMPONENT Development)

# The man page, with this version in its title line, compressed as Debian
# wants it when gzip is at hand.
set(KORVELIN_MAN_PAGE ${PROJECT_BINARY_DIR}/man/korvelin.1)
add_custom_command(OUTPUT ${KORVELIN_MAN_PAGE}
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/docs/korvelin.1 -DOUT=${KORVELIN_MAN_PAGE}
          -DVERSION=${PROJECT_VERSION} -P ${CMAKE_CURRENT_LIST_DIR}/KorvelinManPage.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/korvelin.1 ${CMAKE_CURRENT_LIST_DIR}/KorvelinManPage.cmake
  COMMENT "Putting version ${PROJECT_VERSION} into the man page"
  VERBATIM)
find_program(KORVELIN_GZIP gzip)
mark_as_advanced(KORVELIN_GZIP)
if(KORVELIN_GZIP)
  set(KORVELIN_MAN_GZ ${KORVELIN_MAN_PAGE}.gz)
  # -n keeps the name and time stamp out of the archive, so rebuilds give the same bytes.
  add_custom_command(OUTPUT ${KORVELIN_MAN_GZ}
    COMMAND ${KORVELIN_GZIP} -9 -n -c ${KORVELIN_MAN_PAGE} > ${KORVELIN_MAN_GZ}
    DEPENDS ${KORVELIN_MAN_PAGE}
    COMMENT "Compressing the man page")
  add_custom_target(korvelin_man ALL DEPENDS ${KORVELIN_MAN_GZ})
  install(FILES ${KORVELIN_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)
else()
  add_custom_target(korvelin_man ALL DEPENDS ${KORVELIN_MAN_PAGE})
  install(FILES ${KORVELIN_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/docs/format.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)
