#include "blocking.h"

sigset_t signal_set(std::initializer_list<int> signals)
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : signals)
        sigaddset(&set, sig);
    return set;
}

sigset_t block_signals(const sigset_t& signals)
{
    sigset_t before;
    sigprocmask(SIG_BLOCK, &signals, &before);
    return before;
}

sigset_t block_signals(std::initializer_list<int> signals)
{
    return block_signals(signal_set(signals));
}

sigset_t unblock_signals(const sigset_t& signals)
{
    sigset_t before;
    sigprocmask(SIG_UNBLOCK, &signals, &before);
    return before;
}

sigset_t unblock_signals(std::initializer_list<int> signals)
{
    return unblock_signals(signal_set(signals));
}

void restore_mask(const sigset_t& before)
{
    sigprocmask(SIG_SETMASK, &before, nullptr);
}
