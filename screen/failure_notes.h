#pragma once
// Failures met while curses has the terminal. Written at once they would
// vanish with curses' screen, so each is noted with its reason and written to
// standard error once the terminal is given back. Any failure noted makes the
// exit status 1.

// Notes label with the reason errno gives now.
void note_failure(const char* label);

// The same, written at once as perror writes it: for a failure met with the
// terminal given back already.
void tell_failure(const char* label);

// Writes each failure noted and not yet written as perror would have, in
// order; returns the exit status: 1 after any failure so far, 0 if none.
// Call it with the terminal given back.
int report_failures();

// A failure the program goes on after, told at once as perror would tell it,
// and not noted: on standard error, or on the screen's bottom row where that
// is the terminal curses draws on. Call it with the signals calling curses
// blocked.
void show_failure(const char* label);
