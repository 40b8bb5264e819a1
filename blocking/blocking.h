#pragma once
// Keeping signals out of a stretch of code: block them, and restore the mask
// afterwards. A signal that comes while blocked waits, and is delivered as the
// mask is restored.

#include <signal.h>

#include <initializer_list>

// Blocks the signals given; returns the mask as it was, to restore.
sigset_t block_signals(std::initializer_list<int> signals);
sigset_t block_signals(const sigset_t& signals);

// Unblocks the signals given; returns the mask as it was, to restore.
sigset_t unblock_signals(std::initializer_list<int> signals);
sigset_t unblock_signals(const sigset_t& signals);

// Sets the mask back to one that block_signals or unblock_signals returned.
void restore_mask(const sigset_t& before);

// The set of the signals given.
sigset_t signal_set(std::initializer_list<int> signals);
