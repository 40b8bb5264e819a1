#pragma once
// The message programs' main flow keeps the signals whose handlers call
// curses blocked (the tick, the key signal, the requests from outside:
// curses_signals, requests.h), so that none lands inside one of its own
// curses calls; it unblocks them only while it waits, with the mask this
// returns.

#include <csignal>

// Blocks those signals; returns the mask as it was, the one to wait with.
sigset_t block_outside_waits();
