/*
 * Adds signals to the blocked mask and saves the earlier mask; nothing here unblocks them, so that
 * is left to the caller.
 */
#include "drawing_holds.h"

void hold_signal(int sig, sigset_t* before)
{
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, before);
}

void hold_message_signals(sigset_t* before)
{
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGALRM);
    sigaddset(&held, SIGIO);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGQUIT);
    sigaddset(&held, SIGTSTP);
    // SIG_BLOCK adds to the mask, so signals blocked earlier stay blocked.
    sigprocmask(SIG_BLOCK, &held, before);
}
