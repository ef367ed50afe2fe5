# The README of a binary package (the Windows ZIP, the Debian package
# korvelin): docs/README.package.md.in for one host. It starts with running
# the command, and links only what ships beside it, under the names it has
# there; the checkout's README.md, with its build steps and its links into
# the source tree, stays with the sources.
#
#   korvelin_package_readme(<windows|debian> <output> <manual> <licence file>)

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/README.package.md.in)
function(korvelin_package_readme host output manual licence)
  set(KORVELIN_MANUAL "${manual}")
  set(KORVELIN_LICENSE "${licence}")
  file(READ ${PROJECT_SOURCE_DIR}/docs/README.package.md.in text)
  # The other hosts' blocks go, and the markers of this one's.
  string(REGEX REPLACE "<!-- (windows|debian) -->\n" "<!-- \\1 -->" text "${text}")
  string(REGEX REPLACE "<!-- end -->\n" "<!-- end -->" text "${text}")
  string(REGEX REPLACE "<!-- ${host} -->([^<]*)<!-- end -->" "\\1" text "${text}")
  string(REGEX REPLACE "<!-- [a-z]+ -->[^<]*<!-- end -->" "" text "${text}")
  file(CONFIGURE OUTPUT ${output} CONTENT "${text}" @ONLY)
endfunction()
