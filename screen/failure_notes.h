#pragma once
// Failures met while curses holds the terminal. Written at once they would
// vanish with curses' screen, so each is noted with its reason and written to
// standard error once the terminal has been given back.

// Notes label with the reason errno gives now.
void note_failure(const char* label);

// True once a failure has been noted.
bool failure_noted();

// Writes each noted failure as perror would have, in order; returns the exit
// status: 1 after any failure, 0 if there was none.
int report_failures();

// Gives the terminal back as at the quit key (the timer stopped first, so no
// step draws after), reports the noted failures and ends with status 1.
[[noreturn]] void end_after_failures();
