# The newest numbered version in CHANGELOG.md is the project's, so a release
# cannot ship under a version its changelog does not describe. An
# "Unreleased" section may sit above it; any other heading of the second
# level must be "## <major>.<minor>.<patch> - <YYYY-MM-DD>".
#   cmake -DCHANGELOG=CHANGELOG.md -DVERSION=<x.y.z> -P changelog_version.cmake
file(STRINGS "${CHANGELOG}" headings REGEX "^## ")
set(newest "")
foreach(heading IN LISTS headings)
  if(heading STREQUAL "## Unreleased" AND newest STREQUAL "")
    continue()
  endif()
  if(NOT heading MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) - [0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]$")
    message(FATAL_ERROR "${CHANGELOG}: the heading '${heading}' is neither 'Unreleased', above the releases, "
                        "nor '<version> - <date>'")
  endif()
  if(newest STREQUAL "")
    set(newest "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT newest STREQUAL VERSION)
  message(FATAL_ERROR "${CHANGELOG}: the newest version is '${newest}', the project's is ${VERSION}")
endif()
message(STATUS "CHANGELOG.md's newest version is the project's, ${VERSION}")
