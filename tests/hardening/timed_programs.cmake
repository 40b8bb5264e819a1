# The five timed programs' tick period, bounded from both sides.
suite_test(timed_programs_tick_period_tests
  SOURCES timed_programs_tick_period_test.cpp
  LIBS curses_hardening
  PROGRAMS ${SUITE_TIMED_PROGRAMS})
target_compile_definitions(timed_programs_tick_period_tests PRIVATE SUITE_TIMED_PROGRAMS="${suite_timed_words}")
