# Read by cpack before it builds the package: every time stamp in the package (the
# archive members and the files inside them) is the last commit's, so two builds of
# one commit give the same bytes. A SOURCE_DATE_EPOCH already set wins; outside a
# git checkout the package keeps the time of the build.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${CPACK_SUITE_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed AND epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  else()
    message(WARNING "no git history in ${CPACK_SUITE_SOURCE_DIR}: the package carries the time of the build")
  endif()
endif()
