# The curses programs (ballbox and the three message programs) under faults:
# lasting ends of input, signal storms, and the terminal they give back.
add_library(curses_hardening STATIC curses_programs_watch.cpp interactive_bash.cpp)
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

# Preloaded into the programs to make one call fail, or to hold the end or a key read back.
# Built without the sanitizers: they are loaded before their runtime.
foreach(shim fail_signal fail_tcsetattr slow_endwin curses_reentry late_key_read)
  add_library(${shim} MODULE ${shim}.cpp)
  target_compile_options(${shim} PRIVATE -fno-sanitize=all)
  target_link_options(${shim} PRIVATE -fno-sanitize=all)
  target_link_libraries(${shim} PRIVATE ${CMAKE_DL_LIBS})
endforeach()

# A job-control shell of the smallest kind, for the stop key.
add_executable(job_shell job_shell.cpp)

suite_test(curses_programs_fault_tests
  SOURCES curses_programs_fault_test.cpp
  LIBS curses_hardening
  PROGRAMS ${SUITE_CURSES_PROGRAMS})
add_dependencies(curses_programs_fault_tests fail_signal fail_tcsetattr)
target_compile_definitions(curses_programs_fault_tests PRIVATE
  FAIL_SIGNAL_LIBRARY="$<TARGET_FILE:fail_signal>"
  FAIL_TCSETATTR_LIBRARY="$<TARGET_FILE:fail_tcsetattr>")

suite_test(curses_programs_stop_key_tests
  SOURCES curses_programs_stop_key_test.cpp
  LIBS curses_hardening
  PROGRAMS ${SUITE_CURSES_PROGRAMS} job_shell)
add_dependencies(curses_programs_stop_key_tests late_key_read)
target_compile_definitions(curses_programs_stop_key_tests PRIVATE
  LATE_KEY_READ_LIBRARY="$<TARGET_FILE:late_key_read>")

# The terminal given back, and the order of the ending under a slow endwin.
suite_test(curses_programs_terminal_tests
  SOURCES curses_programs_terminal_test.cpp
  LIBS curses_hardening
  PROGRAMS ${SUITE_CURSES_PROGRAMS})
add_dependencies(curses_programs_terminal_tests slow_endwin)
target_include_directories(curses_programs_terminal_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/signals)
target_compile_definitions(curses_programs_terminal_tests PRIVATE
  SLOW_ENDWIN_LIBRARY="$<TARGET_FILE:slow_endwin>")

suite_test(curses_programs_reentry_tests
  SOURCES curses_programs_reentry_test.cpp
  LIBS curses_hardening
  PROGRAMS ${SUITE_CURSES_PROGRAMS})
add_dependencies(curses_programs_reentry_tests curses_reentry)
target_compile_definitions(curses_programs_reentry_tests PRIVATE
  CURSES_REENTRY_LIBRARY="$<TARGET_FILE:curses_reentry>")

# Everyday actions: keys of several bytes, pastes, window resizes.
suite_test(curses_programs_everyday_tests
  SOURCES curses_programs_everyday_test.cpp
  LIBS curses_hardening
  PROGRAMS ${SUITE_CURSES_PROGRAMS})

# A window too small for the picture, and large again.
suite_test(curses_programs_small_window_tests
  SOURCES curses_programs_small_window_test.cpp
  LIBS curses_hardening
  PROGRAMS ${SUITE_CURSES_PROGRAMS})

# Jobs of a real bash: the stop key, bg, fg and kill %1 as a user types them.
suite_test(curses_programs_job_control_tests
  SOURCES curses_programs_job_control_test.cpp
  LIBS curses_hardening
  PROGRAMS ${SUITE_CURSES_PROGRAMS})

# What each step writes to the terminal, against the least its change needs.
suite_test(curses_programs_step_bytes_tests
  SOURCES curses_programs_step_bytes_test.cpp
  LIBS curses_hardening
  PROGRAMS ${SUITE_CURSES_PROGRAMS})
