# Install rules, the pkg-config file and the CMake package of korvelin.
#
#   bin/korvelin                                    component Runtime
#   share/man/man1/korvelin.1[.gz]                  component Runtime
#   share/doc/korvelin/{README,CHANGELOG,format,transfer}.md, LICENSE
#                                                   (README: the package's, docs/README.package.md.in)
#                                                   component Runtime
#   LIB/libkorvelin.so.1, LIB/libkorvelin.so.<version>  component Library
#   LIB/libkorvelin.a, LIB/libkorvelin.so           component Development
#   include/korvelin/{korvelin.h,korvelin.hpp,byte_stream.hpp,names.hpp,korvelin_version.h}
#                                                   component Development
#   LIB/pkgconfig/korvelin.pc                       component Development
#   LIB/cmake/korvelin/korvelin{Config,ConfigVersion,Targets*}.cmake
#                                                   component Development
#
# LIB is KORVELIN_INSTALL_LIBDIR (the top-level CMakeLists.txt): on Debian
# and its derivatives the multiarch directory (lib/x86_64-linux-gnu);
# -DKORVELIN_INSTALL_LIBDIR=lib gives the plain one.
#
# A consumer does find_package(korvelin CONFIG) and links korvelin::korvelin
# (static) or korvelin::korvelin_shared, or uses pkg-config korvelin.

include(CMakePackageConfigHelpers)

install(TARGETS korvelin
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)

install(TARGETS korvelin_static EXPORT korvelinTargets
  ARCHIVE DESTINATION ${KORVELIN_INSTALL_LIBDIR} COMPONENT Development)
# The versioned file and its SONAME link go with the library, the bare
# libkorvelin.so that -lkorvelin finds with the development files.
install(TARGETS korvelin_shared EXPORT korvelinTargets
  LIBRARY DESTINATION ${KORVELIN_INSTALL_LIBDIR} COMPONENT Library NAMELINK_COMPONENT Development)
# strip leaves the .comment section, the compilers' names and versions, which
# a stripped install (cpack's) has no use for: taken out of each file there.
if(CMAKE_OBJCOPY)
  foreach(entry "Runtime|${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:korvelin>"
                "Development|${KORVELIN_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:korvelin_static>"
                "Library|${KORVELIN_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:korvelin_shared>")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 component)
    list(GET entry 1 file)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\" COMMAND_ERROR_IS_FATAL ANY)
      endif()" COMPONENT ${component})
  endforeach()
endif()
install(FILES
    ${PROJECT_SOURCE_DIR}/include/korvelin/korvelin.h
    ${PROJECT_SOURCE_DIR}/include/korvelin/korvelin.hpp
    ${PROJECT_SOURCE_DIR}/include/korvelin/byte_stream.hpp
    ${PROJECT_SOURCE_DIR}/include/korvelin/names.hpp
    ${PROJECT_BINARY_DIR}/include/korvelin/korvelin_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korvelin COMPONENT Development)

# korvelin.pc names the prefix it is installed under, which is known only
# when it is installed (cmake --install --prefix, or /usr for the Debian
# package). The static library needs the C++ runtime of the compiler that
# built it: the libraries the C++ compiler links on its own beyond those of
# the C compiler.
set(KORVELIN_PC_LIBS_PRIVATE)
foreach(lib IN LISTS CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
  if(NOT lib IN_LIST CMAKE_C_IMPLICIT_LINK_LIBRARIES AND NOT lib MATCHES "^(c|gcc|gcc_s)$"
     AND NOT "-l${lib}" IN_LIST KORVELIN_PC_LIBS_PRIVATE)
    list(APPEND KORVELIN_PC_LIBS_PRIVATE "-l${lib}")
  endif()
endforeach()
list(JOIN KORVELIN_PC_LIBS_PRIVATE " " KORVELIN_PC_LIBS_PRIVATE)
# A directory for korvelin.pc: under ${prefix} unless it is absolute.
function(korvelin_pc_dir var path)
  if(IS_ABSOLUTE "${path}")
    set(${var} "${path}" PARENT_SCOPE)
  else()
    set(${var} "\${prefix}/${path}" PARENT_SCOPE)
  endif()
endfunction()
korvelin_pc_dir(KORVELIN_PC_LIBDIR "${KORVELIN_INSTALL_LIBDIR}")
korvelin_pc_dir(KORVELIN_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
set(KORVELIN_PC_PREFIX "@KORVELIN_PC_PREFIX@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/korvelin.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/korvelin.pc.in @ONLY)
install(CODE "
  set(KORVELIN_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/pkgconfig/korvelin.pc.in\" \"${PROJECT_BINARY_DIR}/pkgconfig/korvelin.pc\" @ONLY)
" COMPONENT Development)
install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/korvelin.pc
  DESTINATION ${KORVELIN_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)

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
          -DVERSION=${PROJECT_VERSION} -DDATE=${KORVELIN_RELEASE_DATE}
          -P ${CMAKE_CURRENT_LIST_DIR}/KorvelinManPage.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/korvelin.1 ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${CMAKE_CURRENT_LIST_DIR}/KorvelinManPage.cmake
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

# The README of its own, which starts with running the command and links
# the documents beside it.
include(${CMAKE_CURRENT_LIST_DIR}/KorvelinPackageReadme.cmake)
korvelin_package_readme(debian ${PROJECT_BINARY_DIR}/doc/README.md "The man page (\`man korvelin\`)" LICENSE)
install(FILES ${PROJECT_BINARY_DIR}/doc/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE
    ${PROJECT_SOURCE_DIR}/docs/format.md ${PROJECT_SOURCE_DIR}/docs/transfer.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)
