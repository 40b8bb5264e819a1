#pragma once
// The stop key (SIGTSTP) in the curses programs. Left at its default, curses
// would install a handler of its own at initscr that ends and restarts curses
// from inside whatever curses call it interrupts; each program installs its
// own before initscr instead, and the stop happens where no curses call is
// under way.

// Gives the terminal back to the shell (its modes, the ordinary screen, and
// O_ASYNC off on standard input if it was on), stops the process as the
// stop key's default would, and once continued in the foreground takes the
// terminal again and draws the whole screen anew; 0 then. Continued in the
// background (bg), it stops again until the shell's fg. A request to end
// (SIGTERM, SIGINT, SIGQUIT) that came while stopped is not met with the
// terminal taken again: the signal is returned, still blocked, the terminal
// left as the shell has it, for the caller to end by it. Call it with
// SIGTSTP and the requests to end blocked, outside any curses call, with the
// signals whose handlers draw blocked as well. O_ASYNC that cannot be put
// back on is reported, and the program ends with status 1.
int stop_and_resume_screen();

// True unless another process group has the terminal (the shell, or a job
// the shell put in the foreground): a read of the terminal is then refused.
bool in_foreground();

// How many times the stop key has stopped the program so far.
int times_stopped();

// True when sig was ignored when the program started (nohup, a background job,
// a shell without job control): then it stays ignored.
bool ignored_from_start(int sig);
