# The Windows release: a ZIP that holds the command and what to read with it.
#
#   korvelin-<version>-win64/korvelin.exe    statically linked, needs no DLL
#   korvelin-<version>-win64/README.md       running it (docs/README.package.md.in)
#   korvelin-<version>-win64/CHANGELOG.md
#   korvelin-<version>-win64/LICENSE.txt
#   korvelin-<version>-win64/format.md       the packed file byte by byte
#   korvelin-<version>-win64/transfer.md     from the packed file to a CP/M machine
#   korvelin-<version>-win64/korvelin.txt    the man page as plain text
#
#   cmake --build <build> && (cd <build> && cpack -G ZIP)
#
# The man page is rendered on the build host with groff, so Windows needs no
# man reader; plain ASCII, so that `type korvelin.txt` shows it in any code
# page. Every text file has its lines ended in CR LF (KorvelinCrLf.cmake),
# as Windows' own readers want them.

find_program(KORVELIN_GROFF groff)
mark_as_advanced(KORVELIN_GROFF)
if(NOT KORVELIN_GROFF)
  message(FATAL_ERROR "groff renders the man page for the Windows ZIP; install it (Debian: groff)")
endif()

set(KORVELIN_MAN_PAGE ${PROJECT_BINARY_DIR}/man/korvelin.1)
set(KORVELIN_MAN_TEXT ${PROJECT_BINARY_DIR}/man/korvelin.txt)
add_custom_command(OUTPUT ${KORVELIN_MAN_PAGE}
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/docs/korvelin.1 -DOUT=${KORVELIN_MAN_PAGE}
          -DVERSION=${PROJECT_VERSION} -DDATE=${KORVELIN_RELEASE_DATE}
          -P ${CMAKE_CURRENT_LIST_DIR}/KorvelinManPage.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/korvelin.1 ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${CMAKE_CURRENT_LIST_DIR}/KorvelinManPage.cmake
  COMMENT "Putting version ${PROJECT_VERSION} into the man page")
add_custom_command(OUTPUT ${KORVELIN_MAN_TEXT}
  COMMAND ${CMAKE_COMMAND} -DGROFF=${KORVELIN_GROFF} -DIN=${KORVELIN_MAN_PAGE} -DOUT=${KORVELIN_MAN_TEXT}
          -P ${CMAKE_CURRENT_LIST_DIR}/KorvelinManText.cmake
  DEPENDS ${KORVELIN_MAN_PAGE} ${CMAKE_CURRENT_LIST_DIR}/KorvelinManText.cmake
  COMMENT "Rendering the man page as text")

# Each text file as it goes into the ZIP: its name there, then where it
# comes from.
include(${CMAKE_CURRENT_LIST_DIR}/KorvelinPackageReadme.cmake)
korvelin_package_readme(windows ${PROJECT_BINARY_DIR}/doc/README.md "[korvelin.txt](korvelin.txt)" LICENSE.txt)
set(korvelin_zip_texts
  "README.md|${PROJECT_BINARY_DIR}/doc/README.md"
  "CHANGELOG.md|${PROJECT_SOURCE_DIR}/CHANGELOG.md"
  "LICENSE.txt|${PROJECT_SOURCE_DIR}/LICENSE"
  "format.md|${PROJECT_SOURCE_DIR}/docs/format.md"
  "transfer.md|${PROJECT_SOURCE_DIR}/docs/transfer.md"
  "korvelin.txt|${KORVELIN_MAN_TEXT}")
set(korvelin_zip_files)
foreach(entry IN LISTS korvelin_zip_texts)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 source)
  set(copy ${PROJECT_BINARY_DIR}/zip/${name})
  add_custom_command(OUTPUT ${copy}
    COMMAND ${CMAKE_COMMAND} -DIN=${source} -DOUT=${copy} -P ${CMAKE_CURRENT_LIST_DIR}/KorvelinCrLf.cmake
    DEPENDS ${source} ${CMAKE_CURRENT_LIST_DIR}/KorvelinCrLf.cmake
    COMMENT "Ending the lines of ${name} in CR LF")
  list(APPEND korvelin_zip_files ${copy})
endforeach()
add_custom_target(korvelin_zip_texts ALL DEPENDS ${KORVELIN_MAN_TEXT} ${korvelin_zip_files})

install(TARGETS korvelin RUNTIME DESTINATION .)
install(FILES ${korvelin_zip_files} DESTINATION .)

set(CPACK_PACKAGE_NAME korvelin)
set(CPACK_PACKAGE_VENDOR "korvelin")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME korvelin-${PROJECT_VERSION}-win64)
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
# Stamped with the release's date, for the same bytes from every build.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/KorvelinCPackTime.cmake)
set(CPACK_KORVELIN_RELEASE_DATE ${KORVELIN_RELEASE_DATE})
include(CPack)
