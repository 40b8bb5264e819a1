#pragma once
// Keeps handled signals out while the main flow writes, so that a handler
// never lands inside a stdio call or between an echo and its flush: what the
// main flow wrote is always out before a handler writes.

#include <signal.h>

// Blocks SIGINT and SIGQUIT; returns the mask to give back.
sigset_t hold_signals();

// Blocks sig only while its action is still handler: a signal whose action is
// back to the default (after a one-shot handler ran) must act at once, even
// while a write is stuck. Returns the mask to give back.
sigset_t hold_while_handled(int sig, void (*handler)(int));

// Gives back the mask; a signal that came meanwhile is delivered now.
void release_signals(const sigset_t& before);
