# The curses programs (ballbox and the three message programs) under faults:
# lasting ends of input, signal storms, and what each step writes. What they
# share with the tests of the screen they all use (tests/screen/) is here too.
add_library(curses_hardening STATIC curses_programs_watch.cpp step_bytes.cpp)
target_include_directories(curses_hardening PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(curses_hardening PUBLIC harness)
target_compile_definitions(curses_hardening PRIVATE
  SUITE_CURSES_PROGRAMS="${suite_curses_words}" SUITE_MESSAGE_PROGRAMS="${suite_message_words}")

suite_test(curses_programs_end_of_input_tests
  SOURCES curses_programs_end_of_input_test.cpp
  LIBS curses_hardening
  PROGRAMS ${SUITE_CURSES_PROGRAMS})

suite_test(curses_programs_signal_storm_tests
  SOURCES curses_programs_signal_storm_test.cpp
  LIBS curses_hardening
  PROGRAMS ballbox marquee_sigio marquee_queued)

# Preloaded into the programs to report a curses call made inside another.
# Built without the sanitizers: it is loaded before their runtime.
add_library(curses_reentry MODULE curses_reentry.cpp)
target_compile_options(curses_reentry PRIVATE -fno-sanitize=all)
target_link_options(curses_reentry PRIVATE -fno-sanitize=all)
target_link_libraries(curses_reentry PRIVATE ${CMAKE_DL_LIBS})

suite_test(curses_programs_reentry_tests
  SOURCES curses_programs_reentry_test.cpp
  LIBS curses_hardening
  PROGRAMS ${SUITE_CURSES_PROGRAMS})
add_dependencies(curses_programs_reentry_tests curses_reentry)
target_compile_definitions(curses_programs_reentry_tests PRIVATE
  CURSES_REENTRY_LIBRARY="$<TARGET_FILE:curses_reentry>")

# Everyday actions: keys of several bytes, pastes.
suite_test(curses_programs_everyday_tests
  SOURCES curses_programs_everyday_test.cpp
  LIBS curses_hardening
  PROGRAMS ${SUITE_CURSES_PROGRAMS})

# What each step writes to the terminal, against the least its change needs.
suite_test(curses_programs_step_bytes_tests
  SOURCES curses_programs_step_bytes_test.cpp
  LIBS curses_hardening
  PROGRAMS ${SUITE_CURSES_PROGRAMS})
