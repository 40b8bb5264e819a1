#pragma once
// Window resizes in the curses programs: caught, and taken by the tick's step.

// Catches SIGWINCH, whose handler only records the resize; before initscr.
void catch_resize();

// For a resume from a stop: the window's size now, taken at once.
void resize_on_resume();

// For the step, before it draws: after a resize caught (or a resume), curses'
// screen resized to the window and blank, and true: the caller draws its whole
// picture anew. Where no curses call, and no malloc, is under way.
bool resize_screen();
