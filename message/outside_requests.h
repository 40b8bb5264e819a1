#pragma once
// The requests from outside (requests.h): to end (SIGTERM, a hang-up, the
// interrupt and the quit key) and the stop key. Their handlers only note the
// signal caught; the main flow acts on it between its waits, outside any
// curses call. Left to curses, SIGTERM and the interrupt key would have it
// end itself from inside whatever curses call the signal landed in, with the
// timer still drawing and without undoing what the program set on the
// terminal; a hang-up and the quit key would end the program by their default
// with the terminal in curses' modes.

#include <csignal>

// The request to end caught; 0 while none has come.
extern volatile sig_atomic_t end_request;

// 1 once the stop key is caught, until acted on.
extern volatile sig_atomic_t stop_key_caught;

// Installs the handlers, except where the signal was ignored when the program
// started; before initscr, so that curses leaves them alone.
void catch_outside_requests();

// The handlers: each records the signal it caught.
void on_end_request(int signum);
void on_stop_key(int signum);

// If the stop key was caught: restores the terminal, stops, and once
// continued takes the terminal again and redraws it (stop_and_resume_screen).
// A request to end sent while stopped is caught in end_request instead, the
// terminal left with the shell: the caller must then end, drawing nothing.
// True once a request to end has come, by the stop or before it.
bool act_on_stop_key();

// After the terminal is restored: ends the process by the request to end
// caught, if one came. Expects that signal blocked.
void end_by_request();
