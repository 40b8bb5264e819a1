# Installation of the eight programs and the tracer with their manual pages, and the
# tracer's long form (docs/tracer.md) with the doc, and the Debian package,
# laid out as Debian's lintian expects: stripped programs, manual pages and changelog
# compressed with gzip -9n (no name or time stamp inside, so builds are reproducible),
# a machine-readable copyright file. Its time stamps are the last commit's
# (packaging/source_date.cmake), so two builds of one commit give the same bytes.
include(GNUInstallDirs)

set(SUITE_PACKAGE signal-suite)
# The identity the project's commits are made under; no personal address.
set(SUITE_MAINTAINER "signal-suite maintainers <maintainers@users.noreply.c-seed-eed94afe.example>")
set(SUITE_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${SUITE_PACKAGE})
set(SUITE_PACKAGE_FILES ${CMAKE_BINARY_DIR}/package-files)

# gzip -9n of `source` into `output`, at build time.
function(suite_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${source} ${output}
    DEPENDS ${source} VERBATIM)
endfunction()

set(SUITE_MAN_PAGES "")
set(compressed "")
set(installed "")
foreach(entry ${SUITE_PROGRAMS} ${SUITE_TOOLS})
  get_filename_component(program ${entry} NAME)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    list(APPEND installed ${program})
    set(page ${CMAKE_CURRENT_SOURCE_DIR}/${entry}.1)
    suite_gzip(${page} ${SUITE_PACKAGE_FILES}/${program}.1.gz)
    list(APPEND compressed ${SUITE_PACKAGE_FILES}/${program}.1.gz)
    install(FILES ${SUITE_PACKAGE_FILES}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    list(APPEND SUITE_MAN_PAGES ${page})
  endif()
endforeach()

# Stripped as Debian strips its own programs (dh_strip): the symbols, and the
# compiler's notes in .comment and .note, which nothing at run time reads.
install(CODE "
  foreach(program ${installed})
    set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\")
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                            --strip-unneeded \${file} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"strip failed on \${file}\")
    endif()
  endforeach()")

configure_file(packaging/changelog.in ${SUITE_PACKAGE_FILES}/changelog @ONLY)
configure_file(packaging/copyright.in ${SUITE_PACKAGE_FILES}/copyright @ONLY)
suite_gzip(${SUITE_PACKAGE_FILES}/changelog ${SUITE_PACKAGE_FILES}/changelog.gz)
# The tracer's manual page points to its long form, which reads as well without the rest of docs/.
suite_gzip(${CMAKE_CURRENT_SOURCE_DIR}/docs/tracer.md ${SUITE_PACKAGE_FILES}/tracer.md.gz)
list(APPEND compressed ${SUITE_PACKAGE_FILES}/changelog.gz ${SUITE_PACKAGE_FILES}/tracer.md.gz)
add_custom_target(package_files ALL DEPENDS ${compressed})
install(FILES ${SUITE_PACKAGE_FILES}/changelog.gz ${SUITE_PACKAGE_FILES}/copyright ${SUITE_PACKAGE_FILES}/tracer.md.gz
        DESTINATION ${SUITE_DOC_DIR})
# The lintian overrides are the package's alone: a component of their own that a
# plain install (make install) leaves out and the package takes with the rest.
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME ${SUITE_PACKAGE} COMPONENT package_only EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
# One package of every component: the default one (Unspecified) and the package's own.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified package_only)
set(CPACK_PACKAGE_NAME ${SUITE_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${SUITE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small terminal programs driven by timers and signals")
set(CPACK_PACKAGE_DESCRIPTION
  "Eight small programs that show how a program drives its work from an
interval timer, answers signals, takes keys without stopping its
animation, and reads the system's record of logged-in users, and a
tracer that runs any program under strace and draws the timeline of its
signals.

countoff counts down on a half-second tick; ballbox bounces a ball in a
box, each axis at its own speed; marquee, marquee_sigio and
marquee_queued slide a word across the screen, taking keys in a blocking
loop, from SIGIO, or through a queued asynchronous read; intmask and
typeback echo lines while their interrupt and quit handlers report,
sleep and nest; userlist lists the logged-in users from /var/run/utmp.
signal-tracer shows, for one run at the terminal, each key and its
signal, what held each signal and what let it in, the handlers, timers
and the calls they cut short, as text, as trace events and as a picture.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The run-time libraries (libc, ncurses) come from the binaries themselves; the
# tracer runs strace, and gnuplot draws its picture.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "strace, gnuplot-nox | gnuplot")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SUITE_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/source_date.cmake)
include(CPack)
