#pragma once
// Output for signal handlers: plain write(2) on standard output, no stdio,
// no locks, no allocation, so a handler may write whatever the main flow was doing.
// A write that fails ends the program at once with "standard output: <reason>"
// and status 1, from inside the handler.

// Writes text as it stands.
void write_text(const char* text);

// Writes before, number in decimal, then after, as one line in one write.
void write_number_text(const char* before, int number, const char* after);
