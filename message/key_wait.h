#pragma once
// marquee's key read. The step draws through curses from SIGALRM, so a tick
// must never land inside a curses call: the loop blocks in ppoll, with the
// ticks unblocked, until the terminal reports input, and then reads the key
// with getch in no-delay mode, the ticks blocked.

#include <csignal>

// Waits for a key with the signal mask waiting_mask (the handlers unblocked),
// then reads it. Expects the handlers blocked outside this call
// (waiting.h), and curses in no-delay mode. Returns the key, or ERR once
// input has ended or failed (the wait reported input, yet there was nothing
// to read), and when the wait itself fails (noted, failure_notes.h).
int read_key(const sigset_t* waiting_mask);
