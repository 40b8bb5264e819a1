#pragma once
// Window resizes in the curses programs. Left to curses, SIGWINCH would have
// it take the new size in whichever refresh or key read came next, even in the
// middle of a step's drawing. Here the signal is only caught, and the step
// has curses take the new size where no other curses call is under way.

// Installs the SIGWINCH handler, which only records the resize; before initscr,
// so that curses puts in no handler of its own.
void catch_resize();

// For the tick's step, before it draws: has curses resize its screen to a
// window size caught since the last call. True after a resize of the window
// (even one back to the size it had: the terminal may have lost part of the
// picture on the way), and when curses took a new size itself, on the resume
// from a stop; the screen is then blank, to be drawn anew at the next refresh
// with the caller's whole picture. The first call only learns the size.
// Call it only where no curses call, and no malloc, is under way: the new
// size reallocates the screen.
bool resize_screen();
