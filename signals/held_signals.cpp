/*
 * Saves and restores the whole signal mask, so an inner hold's release leaves an outer hold in
 * force.
 */
#include "held_signals.h"

sigset_t hold_signals()
{
    sigset_t handled;
    sigset_t before;
    sigemptyset(&handled);
    sigaddset(&handled, SIGINT);
    sigaddset(&handled, SIGQUIT);
    sigprocmask(SIG_BLOCK, &handled, &before);
    return before;
}

void release_signals(const sigset_t& before)
{
    sigprocmask(SIG_SETMASK, &before, nullptr);
}
