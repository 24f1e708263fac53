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
install(FILES ${PROJECT_SOURCE_DIR}/desktop/${TARNVALE_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/${TARNVALE_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/${TARNVALE_APP_ID}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)

# Manual pages, compressed as Debian keeps them. Made when CMake runs (gzip is always there), so
# that `cmake --install` needs no build step for them; an edited page makes CMake run again.
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man)
foreach(page tarnvale.1 tarnvale-sim.1)
  set(source ${PROJECT_SOURCE_DIR}/man/${page})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  # -n: no name or time stamp inside, so the same page gives the same bytes.
  execute_process(COMMAND gzip -9 -n -c ${source}
                  OUTPUT_FILE ${PROJECT_BINARY_DIR}/man/${page}.gz
                  RESULT_VARIABLE gzip_result)
  if(NOT gzip_result EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${source}: ${gzip_result}")
  endif()
  install(FILES ${PROJECT_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# Under the package's name (CMAKE_INSTALL_DOCDIR would take the project's, with a capital).
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tarnvale)

# The Debian package (scripts/package).
set(TARNVALE_PACKAGE_MAINTAINER "The Tarnvale developers <tarnvale@users.noreply.github.com>"
    CACHE STRING "Maintainer field of the Debian package: Name <address>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnvale)
set(CPACK_PACKAGE_VENDOR "The Tarnvale developers")
set(CPACK_PACKAGE_HOMEPAGE_URL https://github.com/tarnvale/tarnvale)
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
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARNVALE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# Library dependencies come from dpkg-shlibdeps; the window's layout is measured in Liberation
# Sans, and Qt's own texts (context menus) are French from qt6-translations-l10n.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, qt6-translations-l10n")
include(CPack)
