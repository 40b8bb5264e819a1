# The five timed programs' tick period, bounded from both sides.
suite_test(timed_programs_tick_period_tests
  SOURCES timed_programs_tick_period_test.cpp
  LIBS curses_hardening
  PROGRAMS countoff ballbox marquee marquee_sigio marquee_queued)
