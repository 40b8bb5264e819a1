#pragma once
// The message programs' main flow keeps the tick (SIGALRM), the key signal
// (SIGIO) and the requests from outside (requests.h) blocked, so that no
// handler that draws or ends lands inside one of its own curses calls; it
// unblocks them only while it waits, with the mask this returns.

#include <csignal>

// Blocks those signals; returns the mask as it was, the one to wait with.
sigset_t block_outside_waits();
