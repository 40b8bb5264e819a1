#pragma once
// Requests that come from outside, noted by their handlers and taken by the
// main flow outside any curses call: to end (SIGTERM, SIGINT from the
// interrupt key and SIGQUIT from the quit key) and to stop (the stop key).
// For the requests to end: Curses would otherwise catch the
// first two and end itself from inside whatever curses call the signal landed
// in, with the timer still drawing and without taking back what the program set
// on the terminal; the third would end the program with the terminal in curses'
// modes. Here the handler only notes the signal; the main flow, outside any
// curses call, gives the terminal back as at "Q" and then ends by that signal.

#include <csignal>

// The signal that asked the program to end; 0 while none has.
extern volatile sig_atomic_t end_request;

// The handler of all three: notes its signal.
void note_end_request(int signum);

// Installs note_end_request for SIGTERM, SIGINT and SIGQUIT, and note_stop_key for
// SIGTSTP, except where the signal was ignored when the program started.
// Called before initscr, so that curses leaves them alone. With
// interrupting_reads a read under way is not resumed after them but fails
// (EINTR), for a key read they are let in to cut short.
void note_outside_requests(bool interrupting_reads = false);

// After the terminal has been given back: ends the process by the noted
// signal, if one came. Expects the signal held.
void end_by_request();

// The stop key (SIGTSTP) is noted the same way and acted on by the main flow,
// between its waits, with every signal held: 1 once pressed, until taken.
extern volatile sig_atomic_t stop_key_pressed;

// The handler of SIGTSTP: notes it.
void note_stop_key(int signum);

// If the stop key was pressed: gives the terminal back, stops, and once
// continued takes the terminal again and redraws it (stop_and_resume_screen).
// A request to end sent while stopped is noted in end_request instead, the
// terminal left with the shell: the caller must then end, drawing nothing.
void take_stop_key();
