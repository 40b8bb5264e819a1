#pragma once
// Keeps SIGINT and SIGQUIT out while the main flow writes, so that a handler
// never lands inside a stdio call or between an echo and its flush: what the
// main flow wrote is always out before a handler writes.

#include <signal.h>

// Blocks both signals; returns the mask to give back.
sigset_t hold_signals();

// Gives back the mask; a signal that came meanwhile is delivered now.
void release_signals(const sigset_t& before);
