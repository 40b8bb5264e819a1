#pragma once
// marquee's key read. The step draws through curses from SIGALRM, so a tick
// must never land inside a curses call: the loop blocks in ppoll, with the
// ticks unblocked, until the terminal reports input, and then reads the key
// with getch in no-delay mode, the ticks blocked.

#include <csignal>

// Waits for a key with the signal mask waiting_mask (the ticks unblocked),
// then reads it. Expects SIGALRM blocked outside this call, and curses in
// no-delay mode. Returns the key, or ERR once input has ended or failed (the
// wait reported input, yet there was nothing to read), once a request to end
// has come (end_request), and when the wait itself fails (noted,
// failure_notes.h). The stop key is acted on between reads.
int read_key(const sigset_t* waiting_mask);
