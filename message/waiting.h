#pragma once
// The message programs' main flow keeps the signals whose handlers call
// curses blocked (the tick, the key signal, the requests from outside:
// curses_signals, requests.h), so that none lands inside one of its own
// curses calls; it unblocks them only while it waits, in ppoll with the mask
// it had before.

#include <poll.h>

#include <csignal>
#include <ctime>

// Blocks those signals; returns the mask as it was, the one to wait with.
sigset_t block_outside_waits();

// The main flow's one wait: ppoll with waiting_mask, the handlers running
// meanwhile, until one of fds is ready, a handler has run, or timeout (none:
// no end) has passed. Returns how many of fds are ready (0 after a handler
// or the timeout), or -1 when the wait itself failed, noted
// (failure_notes.h): a failed wait lets no signal in, neither key nor
// SIGTERM, so waiting again would spin for ever.
int wait_unblocked(struct pollfd* fds, nfds_t n, const struct timespec* timeout, const sigset_t* waiting_mask);
