#pragma once
// The requests to end that come from outside: SIGTERM, and SIGINT from the
// interrupt key. Curses would otherwise catch both and end itself from inside
// whatever curses call the signal landed in, with the timer still drawing and
// without taking back what the program set on the terminal. Here the handler
// only notes the signal; the main flow, outside any curses call, gives the
// terminal back as at the quit key and then ends by that signal.

#include <csignal>

// The signal that asked the program to end; 0 while none has.
extern volatile sig_atomic_t stop_signal;

// The handler of both: notes its signal.
void on_terminate(int signum);

// Installs on_terminate for SIGTERM and SIGINT, except where the signal was
// ignored when the program started. Called before initscr, so that curses
// leaves both alone.
void catch_stop_signals();

// After the terminal has been given back: ends the process by the noted
// signal, if one came. Expects the signal held.
void end_by_stop_signal();
