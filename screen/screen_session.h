#pragma once
// Taking the terminal for the animations and giving it back, shared by the
// four curses programs. A terminal they cannot work on, and one whose modes
// they cannot restore, are failures (failure_notes.h): status 1.

// Starts curses: initscr, then the key mode (cbreak, no echo, and keys typed
// ahead kept at the interrupt, quit and stop keys: noqiflush). Standard
// output not a terminal is said at once, before any terminal is touched; a
// terminal that cannot address the cursor, or whose key mode cannot be set,
// is restored and reported; the program ends with status 1 in each. Window
// resizes are caught from then on (window_resize.h).
void start_screen();

// Restores the terminal (endwin), then undoes what the program set on it
// beyond curses (also_give_back). A failure to restore its modes is written
// at once, and counts (failure_notes.h). Once done, until resume_screen, it
// does nothing.
void end_screen();

// The end of an animation: stops the timer (no step may draw after endwin),
// restores the terminal (end_screen) and writes the failures noted; returns
// the exit status: 0, or 1 after a failure.
int end_animation();

// Takes the terminal again after end_screen: redoes what the program set on it
// beyond curses, then curses' modes and screen, every cell drawn anew at once.
// What cannot be redone ends the program with status 1, the terminal left
// restored.
void resume_screen();

// Takes the terminal again after a stop the program did not make itself
// (SIGSTOP from another shell), with no end_screen before it: the shell has
// set its own modes and written on the screen meanwhile. Gives the terminal
// back and takes it again at once (resume_screen).
void retake_screen();

// The end of an animation while another process group has the terminal (a
// request to end after a stop from outside): the timer stopped, what the
// program set on the terminal beyond curses undone (standard input's file
// status can be set from there), the modes and the screen left to that
// group, the failures noted written; returns the exit status.
int end_animation_from_background();

// The redraw key, ^L, as in less, vim and top: output from elsewhere that
// landed on the picture (a background job's, say) is cleared.
inline constexpr int redraw_key = '\f';

// Clears the terminal and draws every cell anew at once, from what curses
// holds: the picture as the program last drew it. Call it where no curses call
// is under way, with the signals whose handlers draw or end curses blocked.
void redraw_screen();

// Hands over what the program sets on the terminal beyond curses (the key
// signals of marquee_sigio), for end_screen to undo and resume_screen to redo;
// redo returns false, with the failure noted, when it could not.
void also_give_back(void (*undo)(), bool (*redo)());

// A failure with the screen taken and the timer not yet armed (a tick could
// draw after endwin): restores the terminal, reports label with perror and
// ends the program with status 1.
[[noreturn]] void fail_screen(const char* label);

// Restores the terminal as at the quit key (the timer stopped first, so no
// step draws after), reports the noted failures and ends with status 1.
[[noreturn]] void end_after_failures();

// True once the terminal has hung up (the window closed): it is gone, with
// nobody to restore its modes for or to tell of what fails on it. What fails
// then is an end of input, not a failure.
bool terminal_hung_up();
