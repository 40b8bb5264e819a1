#pragma once
// Taking the terminal for the animations and giving it back, shared by the
// four curses programs: a terminal they cannot work on, and a terminal they
// cannot give back, are reported and end in status 1.

// Starts curses: initscr, then the key mode (cbreak, no echo, and keys typed
// ahead kept at the interrupt, quit and stop keys: noqiflush). A terminal
// that cannot address the cursor, or whose key mode cannot be set, is given
// back and reported, and the program ends with status 1. A window resize
// (SIGWINCH) is only noted from then on, for take_resize.
void start_screen();

// For the tick's step, before it draws: has curses take a window size noted
// since the last call, and have the whole screen drawn anew at the next
// refresh. True after a resize of the window (even one back to the size it
// had), and when curses took a new size itself, on the resume from a stop;
// the screen is then blank, for the caller to draw its whole picture again.
// Call it only where no curses call, and no malloc, is under way: the new
// size reallocates the screen.
bool take_resize();

// Gives the terminal back (endwin). False, with the failure reported on
// standard error and noted for screen_status(), if its modes could not be set
// back. Once given back, until resume_screen, it does nothing.
bool end_screen();

// Takes the terminal again after end_screen (its modes and the alternate
// screen) and draws every cell anew at once.
void resume_screen();

// A failure with the screen taken: gives the terminal back, reports label
// with perror and ends the program with status 1.
[[noreturn]] void fail_screen(const char* label);

// Notes that another part of giving the terminal back failed (O_ASYNC left
// on at the stop key), already reported: screen_status() then gives 1.
void note_give_back_failure();

// Ends the process by sig's own default action, as if it had never been
// caught: for a program that gave the terminal back first.
void end_by_signal(int sig);

// The exit status the screen asks for: 1 once giving the terminal back has failed, else 0.
int screen_status();
