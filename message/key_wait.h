#pragma once
// marquee's key read. The step draws through curses from SIGALRM, so ticks
// are held back while a curses read runs and let in only while waiting.

#include <csignal>

// Waits for a key with the signal mask waiting_mask (the ticks let in), then
// reads it with getch in no-delay mode while the ticks are held back. Expects
// SIGALRM blocked outside this call. Returns the key, or ERR once input has
// ended or failed (ready to read, yet nothing to read) or a request to end
// has come (end_request), and also when the wait itself fails, that noted
// (failure_notes.h). The stop key is taken between reads.
int read_key(const sigset_t* waiting_mask);
