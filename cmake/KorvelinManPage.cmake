# Copies the man page into the build with the project's version and its
# release date in its title line, so that the installed page always names
# the version it came with; the checkout's page names neither.
#   cmake -DIN=docs/korvelin.1 -DOUT=<build>/man/korvelin.1 -DVERSION=<x.y.z> -DDATE=<YYYY-MM-DD> -P KorvelinManPage.cmake
file(READ "${IN}" page)
string(REGEX REPLACE "(\n\\.TH KORVELIN 1 )\"[^\"\n]*\" \"korvelin[^\"\n]*\"" "\\1\"${DATE}\" \"korvelin ${VERSION}\"" page
  "${page}")
if(NOT page MATCHES "\n\\.TH KORVELIN 1 \"${DATE}\" \"korvelin ${VERSION}\"")
  message(FATAL_ERROR "${IN}: no .TH line with a date and \"korvelin\" to put ${DATE} and ${VERSION} into")
endif()
file(WRITE "${OUT}" "${page}")
