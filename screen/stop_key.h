#pragma once
// The stop key (SIGTSTP) in the curses programs. Left at its default, curses
// would install a handler of its own at initscr that ends and restarts curses
// from inside whatever curses call it interrupts; each program installs its
// own before initscr instead, and the stop happens where no curses call is
// under way.

// Gives the terminal back to the shell (its modes, the ordinary screen, and
// O_ASYNC off on standard input if it was on), stops the process as the
// stop key's default would, and once continued takes the terminal again and
// draws the whole screen anew. Call it with SIGTSTP held and outside any
// curses call, with the signals whose handlers draw held as well. O_ASYNC
// that cannot be put back on is reported, and the program ends with status 1.
void stop_and_resume_screen();

// True when sig was ignored when the program started (nohup, a background job,
// a shell without job control): then it stays ignored.
bool ignored_from_start(int sig);
