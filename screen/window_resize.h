#pragma once
// Window resizes in the curses programs. Left to curses, SIGWINCH would have
// it take the new size in whichever refresh or key read came next, even in the
// middle of a step's drawing. Here the signal is only caught, and the step
// has curses take the new size where no other curses call is under way.

// Installs the SIGWINCH handler, which only records the resize; before initscr,
// so that curses puts in no handler of its own.
void catch_resize();

// For the resume from a stop, before curses takes the terminal again: the
// window may have been resized meanwhile, its SIGWINCH sent to the shell, in
// the foreground then. Curses itself takes a new size there only where it
// differs from the last size curses found itself, not from the one
// resize_screen gave it (a window made shorter while the program ran and
// brought back while it was stopped would be missed), and it sets the
// terminal up (its scrolling region) at the size it holds. So the size is
// taken now, and the next step draws the whole picture anew at it.
void resize_on_resume();

// For the tick's step, before it draws: has curses resize its screen to the
// window's size, after a resize caught since the last call or a resume
// (resize_on_resume). True then (even for a size back to the one it had:
// the terminal may have lost part of the picture on the way); the screen is
// then blank, to be drawn anew at the next refresh with the caller's whole
// picture. Call it only where no curses call, and no malloc, is under way:
// the new size reallocates the screen.
bool resize_screen();
