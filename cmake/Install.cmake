# What `cmake --install` puts in place, and the Debian package CPack makes of it.
# Included once from the top-level CMakeLists.txt; it knows the programs only by their targets.
include(GNUInstallDirs)

set(TARNVALE_APP_ID io.github.tarnvale.Tarnvale)

# --version tells the project's version; main() hands it to the application.

install(TARGETS tarnvale RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET tarnvale-sim)
  install(TARGETS tarnvale-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Desktop menu entry, software-centre description and icons.
install(FILES ${PROJECT_SOURCE_DIR}/desktop/${TARNVALE_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The metainfo's release is the project's version and release date.
configure_file(${PROJECT_SOURCE_DIR}/desktop/${TARNVALE_APP_ID}.metainfo.xml
               ${PROJECT_BINARY_DIR}/desktop/${TARNVALE_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/desktop/${TARNVALE_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/${TARNVALE_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/${TARNVALE_APP_ID}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)

# Compresses `file` into `file`.gz as Debian keeps documentation. Done when CMake runs (gzip is
# always there), so that `cmake --install` needs no build step; -n: no name or time stamp inside,
# so the same text gives the same bytes.
function(tarnvale_gzip file)
  execute_process(COMMAND gzip -9 -n -c ${file} OUTPUT_FILE ${file}.gz RESULT_VARIABLE gzip_result)
  if(NOT gzip_result EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${file}: ${gzip_result}")
  endif()
endfunction()

# Manual pages, with the version and date filled in (an edited page makes CMake run again).
foreach(page tarnvale.1 tarnvale-sim.1)
  configure_file(${PROJECT_SOURCE_DIR}/man/${page} ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
  tarnvale_gzip(${PROJECT_BINARY_DIR}/man/${page})
  install(FILES ${PROJECT_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# Under the package's name (CMAKE_INSTALL_DOCDIR would take the project's, with a capital).
set(TARNVALE_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tarnvale)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${TARNVALE_DOCDIR})
# What the README and the manual page refer to, beside the README as in the sources, so that
# its links lead somewhere: the SCPI reference, the performance figures, the pictures, and the
# pyvisa example (a script to copy and run, kept executable as in the sources).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs DESTINATION ${TARNVALE_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples DESTINATION ${TARNVALE_DOCDIR} USE_SOURCE_PERMISSIONS)

# The package's version is the project's, then the packaging's own number (1: the first
# package of this version).
set(TARNVALE_PACKAGE_RELEASE 1)
set(TARNVALE_HOMEPAGE https://github.com/tarnvale/tarnvale)
set(TARNVALE_PACKAGE_MAINTAINER "The Tarnvale developers <tarnvale@users.noreply.github.com>"
    CACHE STRING "Maintainer field of the Debian package: Name <address>")

# The licence in Debian's machine-readable copyright format, taken from LICENSE so that the two
# cannot differ: its holder from the "Copyright (c)" line, then the text from "Permission" on,
# each line indented by one blank and an empty line written " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)")
  message(FATAL_ERROR "LICENSE has no \"Copyright (c)\" line")
endif()
set(TARNVALE_COPYRIGHT_HOLDER "${CMAKE_MATCH_1}")
string(FIND "${license}" "Permission" start)
string(SUBSTRING "${license}" ${start} -1 license)
string(STRIP "${license}" license)
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " TARNVALE_LICENSE_TEXT " ${license}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/debian/copyright DESTINATION ${TARNVALE_DOCDIR})

# The package's changelog: this version, on its release date (at noon UTC, in RFC 5322 form).
execute_process(COMMAND date -u -R -d "${TARNVALE_RELEASE_DATE} 12:00 UTC"
                OUTPUT_VARIABLE TARNVALE_RELEASE_STAMP OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE date_result)
if(NOT date_result EQUAL 0)
  message(FATAL_ERROR "date could not read the release date ${TARNVALE_RELEASE_DATE}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.Debian.in ${PROJECT_BINARY_DIR}/debian/changelog.Debian
               @ONLY)
tarnvale_gzip(${PROJECT_BINARY_DIR}/debian/changelog.Debian)
install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz DESTINATION ${TARNVALE_DOCDIR})
# What lintian is told to let pass, each with its reason in the file.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tarnvale)

# The Debian package (scripts/package).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnvale)
set(CPACK_PACKAGE_VENDOR "The Tarnvale developers")
set(CPACK_PACKAGE_HOMEPAGE_URL ${TARNVALE_HOMEPAGE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "front end of an 8-bit oscilloscope board on a serial port")
# Lines as Debian shows them (CPack keeps them as written): at most 79 characters.
set(CPACK_PACKAGE_DESCRIPTION [[
Tarnvale greets a small 8-bit oscilloscope board on a serial port, pulls blocks
of samples from it and shows them live on a scope screen with a 10 x 8 grid:
17 time calibres from 0.15 ms to 10 s per division, 6 voltage calibres from
5 V to 156 mV per division, freeze, a trigger with a triggered capture of one
frame, a spectrum view (FFT), two measuring cursors, and readouts of period,
minimum, maximum, time and voltage. Its window is in French.

tarnvale-sim is a simulated board on a pseudo-terminal, for trying the program
without the hardware.]])
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TARNVALE_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARNVALE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# Library dependencies come from dpkg-shlibdeps; the window's layout is measured in Liberation
# Sans, and Qt's own texts (context menus) are French from qt6-translations-l10n.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, qt6-translations-l10n")
include(CPack)
