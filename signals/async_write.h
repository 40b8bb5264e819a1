#pragma once
// Output for signal handlers: plain write(2) on standard output, no stdio,
// no locks, no allocation, so a handler may write whatever the main flow was doing.

// Writes text as it stands.
void write_text(const char* text);

// Writes before, number in decimal, then after, as one line in one write.
void write_number_text(const char* before, int number, const char* after);
