# Read by cpack before it makes a package (the Windows ZIP's project config
# file; KorvelinCPackDeb.cmake includes it for the Debian packages): every
# time stamp in a package is the release's date from CHANGELOG.md
# (CPACK_KORVELIN_RELEASE_DATE, YYYY-MM-DD) at midnight UTC, unless the
# caller sets SOURCE_DATE_EPOCH, so that one commit built in two folders, or
# on two days, gives the same bytes. cpack and dpkg-deb, which remakes the
# library's package, both read the variable.

if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  if(NOT CPACK_KORVELIN_RELEASE_DATE MATCHES "^([0-9]+)-([0-9]+)-([0-9]+)$")
    message(FATAL_ERROR "no release date to stamp the package with: '${CPACK_KORVELIN_RELEASE_DATE}'")
  endif()
  # Days since 1970-01-01 in the proleptic Gregorian calendar, counted in
  # years that start in March, so that the leap day ends each year.
  math(EXPR korvelin_month "${CMAKE_MATCH_2}")
  math(EXPR korvelin_year "${CMAKE_MATCH_1} - (14 - ${korvelin_month}) / 12")
  math(EXPR korvelin_era "${korvelin_year} / 400")
  math(EXPR korvelin_year_of_era "${korvelin_year} - ${korvelin_era} * 400")
  math(EXPR korvelin_day_of_year "(153 * ((${korvelin_month} + 9) % 12) + 2) / 5 + ${CMAKE_MATCH_3} - 1")
  math(EXPR korvelin_days "${korvelin_era} * 146097 + ${korvelin_year_of_era} * 365 + ${korvelin_year_of_era} / 4
    - ${korvelin_year_of_era} / 100 + ${korvelin_day_of_year} - 719468")
  math(EXPR korvelin_seconds "${korvelin_days} * 86400")
  set(ENV{SOURCE_DATE_EPOCH} "${korvelin_seconds}")
endif()
