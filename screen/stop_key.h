#pragma once
// The stop key (SIGTSTP) in the curses programs. Left at its default, curses
// would install a handler of its own at initscr that ends and restarts curses
// from inside whatever curses call it interrupts; each program installs its
// own before initscr instead, and the stop happens where no curses call is
// under way.

// Restores the terminal for the shell (end_screen: its modes, the ordinary
// screen, what the program set beyond curses), stops the process as the stop
// key's default would, and once continued in the foreground takes the
// terminal again and draws the whole screen anew (resume_screen); 0 then.
// Continued in the background (bg), it stops again until the shell's fg. A
// request to end (requests.h) sent while stopped, as the shell's kill %1
// sends SIGTERM and then SIGCONT, is returned instead, still blocked, the
// terminal left as the shell has it, for the caller to end by it.
// Call it with the stop key and the requests to end blocked, outside any
// curses call, with the signals whose handlers draw blocked as well.
int stop_and_resume_screen();

// True unless another process group has the terminal (the shell, or a job
// the shell put in the foreground): a read of the terminal is then refused.
bool in_foreground();

// How many times the stop key has stopped the program so far.
int times_stopped();

// True when sig was ignored when the program started (nohup, a background job,
// a shell without job control): then it stays ignored.
bool ignored_from_start(int sig);
