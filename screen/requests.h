#pragma once
// The requests from outside in the curses programs: to end (SIGTERM, SIGHUP,
// the interrupt and quit keys, and every other signal whose default would end
// the program), the stop key, and a continue after a stop from outside. What
// each does: docs/faults.md, "All four curses programs".

#include <csignal>

// Catches them, before initscr; one ignored from the start stays ignored. A
// program that takes its keys by SIGIO installs its own handler afterwards.
void catch_outside_requests();

// The signals whose handlers call curses: the requests, the tick (SIGALRM) and
// the key signal (SIGIO). Blocked around every other curses call.
sigset_t signals_calling_curses();

// False while another process group has the terminal.
bool in_foreground();

// How many times the program has been stopped and continued so far.
int times_stopped();
