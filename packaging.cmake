# Installation of the eight programs with their manual pages, and the Debian package.
include(GNUInstallDirs)

set(SUITE_PROGRAMS
  countdown/countoff ball/ballbox message/marquee message/marquee_sigio message/marquee_queued
  signals/intmask signals/typeback logins/userlist)

set(SUITE_MAN_PAGES "")
foreach(entry ${SUITE_PROGRAMS})
  get_filename_component(program ${entry} NAME)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${entry}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    list(APPEND SUITE_MAN_PAGES ${CMAKE_CURRENT_SOURCE_DIR}/${entry}.1)
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME signal-suite)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Small terminal programs driven by timers and signals")
set(CPACK_PACKAGE_CONTACT "signal suite developers <dev@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The run-time libraries (libc, ncurses) come from the binaries themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
