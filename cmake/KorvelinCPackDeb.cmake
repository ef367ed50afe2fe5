# Read by cpack for the Debian packages of KorvelinPackaging.cmake, twice:
# as CPACK_PROJECT_CONFIG_FILE before the packages are made, and as
# CPACK_POST_BUILD_SCRIPTS once they are, when CPACK_PACKAGE_FILES names them.
#
# Before: dpkg-shlibdeps must be there for the library's dependencies. And
# CPack puts CPACK_PACKAGE_DESCRIPTION_SUMMARY (the project's
# description) before each package's own description, so that the three
# would share one summary line; each brings its own instead. The ZIP keeps
# the common summary.
#
# After: CPack writes postinst and postrm scripts that call ldconfig into any
# package with a shared library under /usr/lib, and offers no switch against
# it. The library's package carries the ldconfig trigger instead, which dpkg
# runs once for all the packages of a run, so the scripts are taken out:
# the package is unpacked and built again with the same files, owners and
# modes.
#
# The wrong place for any other change to a package: that belongs in the
# CPack variables of KorvelinPackaging.cmake. The time stamps come first,
# for every generator (KorvelinCPackTime.cmake).

include(${CMAKE_CURRENT_LIST_DIR}/KorvelinCPackTime.cmake)
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
if(NOT CPACK_PACKAGE_FILES)
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
  # Without it the library's package would name no dependency at all.
  if(NOT CPACK_KORVELIN_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "the library's package needs dpkg-shlibdeps for its dependencies (Debian: dpkg-dev)")
  endif()
  return()
endif()

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${deb}" NAME)
  if(NOT name MATCHES "^${CPACK_KORVELIN_TRIGGERED_PACKAGE}_.*\\.deb$")
    continue()
  endif()
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND ${CPACK_KORVELIN_DPKG_DEB} --raw-extract "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  if(NOT EXISTS "${tree}/DEBIAN/triggers")
    message(FATAL_ERROR "${name} has no ldconfig trigger to take the place of its scripts")
  endif()
  file(REMOVE "${tree}/DEBIAN/postinst" "${tree}/DEBIAN/postrm")
  execute_process(COMMAND ${CPACK_KORVELIN_DPKG_DEB} --root-owner-group -Zxz --build "${tree}" "${deb}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
