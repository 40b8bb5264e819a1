#pragma once
// Taking the terminal for an animation and giving it back, as the four curses
// programs do. What they do when that fails: docs/faults.md.

// Starts curses in the key mode: cbreak, no echo. A terminal it cannot work on
// ends the program, status 1.
void start_screen();

// The end of an animation: the timer stopped, the terminal given back. The
// failures noted, and the status, are report_failures' (failure_notes.h).
void end_animation();

// The same while another process group has the terminal: its modes and
// screen are left to that group.
void end_animation_from_background();

// Gives the terminal back, with what also_give_back handed over; once only,
// until resume_screen takes it again, the whole screen drawn anew.
void end_screen();
void resume_screen();

// Takes the terminal again after a stop from outside, the shell's meanwhile.
void retake_screen();

// ^L, as in less, vim and top: the terminal cleared and the picture drawn
// anew. Called with the signals calling curses blocked (requests.h).
inline constexpr int redraw_key = '\f';
void redraw_screen();

// What the program sets on the terminal beyond curses, undone and redone with
// it; redo returns false when it failed, noted.
void also_give_back(void (*undo)(), bool (*redo)());

// Notes label's failure, then ends as end_after_failures does.
[[noreturn]] void fail_screen(const char* label);

// The terminal given back and the failures noted written; status 1.
[[noreturn]] void end_after_failures();

// True once the terminal has hung up: the window closed.
bool terminal_hung_up();
