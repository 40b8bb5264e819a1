# The curses programs (ballbox and the three message programs) under faults:
# lasting ends of input, signal storms, and the terminal they give back.
add_library(curses_hardening STATIC curses_programs_watch.cpp)
target_link_libraries(curses_hardening PUBLIC harness)

suite_test(curses_programs_terminal_tests
  SOURCES curses_programs_terminal_test.cpp
  LIBS curses_hardening
  PROGRAMS ballbox marquee marquee_sigio marquee_queued)

suite_test(curses_programs_end_of_input_tests
  SOURCES curses_programs_end_of_input_test.cpp
  LIBS curses_hardening
  PROGRAMS ballbox marquee marquee_sigio marquee_queued)

suite_test(curses_programs_signal_storm_tests
  SOURCES curses_programs_signal_storm_test.cpp
  LIBS curses_hardening
  PROGRAMS ballbox marquee_sigio marquee_queued)
