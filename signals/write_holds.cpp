#include "write_holds.h"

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

sigset_t hold_while_handled(int sig, void (*handler)(int))
{
    sigset_t one;
    sigset_t before;
    struct sigaction now {};
    sigemptyset(&one);
    sigaddset(&one, sig);
    // Block first, then look: a delivery that resets the action cannot slip
    // in between, so the action seen is the one that holds while blocked.
    sigprocmask(SIG_BLOCK, &one, &before);
    if (sigaction(sig, nullptr, &now) == -1 || now.sa_handler != handler)
        sigprocmask(SIG_SETMASK, &before, nullptr);
    return before;
}

void release_signals(const sigset_t& before)
{
    sigprocmask(SIG_SETMASK, &before, nullptr);
}
