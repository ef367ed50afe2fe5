# Copies the man page into the build with the project's version in its title
# line, so that the installed page always names the version it came with.
#   cmake -DIN=docs/korvelin.1 -DOUT=<build>/man/korvelin.1 -DVERSION=1.0.0 -P KorvelinManPage.cmake
file(READ "${IN}" page)
string(REGEX REPLACE "(\n\\.TH [^\n]*)\"korvelin [0-9][0-9.]*\"" "\\1\"korvelin ${VERSION}\"" page "${page}")
if(NOT page MATCHES "\n\\.TH [^\n]*\"korvelin ${VERSION}\"")
  message(FATAL_ERROR "${IN}: no .TH line with \"korvelin <version>\" to put ${VERSION} into")
endif()
file(WRITE "${OUT}" "${page}")
