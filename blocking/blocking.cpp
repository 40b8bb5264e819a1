/*
 * Blocking and unblocking share one sigprocmask call that also hands back the previous mask; the
 * caller keeps it for restore_mask, innermost stretch first.
 */
#include "blocking.h"

namespace {

sigset_t change_mask(int how, const sigset_t& signals)
{
    sigset_t before;
    sigprocmask(how, &signals, &before);
    return before;
}

}  // namespace

sigset_t signal_set(std::initializer_list<int> signals)
{
    sigset_t set;
    // sigaddset needs an initialised set; an empty list then changes no mask.
    sigemptyset(&set);
    for (int sig : signals)
        sigaddset(&set, sig);
    return set;
}

sigset_t block_signals(const sigset_t& signals)
{
    return change_mask(SIG_BLOCK, signals);
}

sigset_t block_signals(std::initializer_list<int> signals)
{
    return change_mask(SIG_BLOCK, signal_set(signals));
}

sigset_t unblock_signals(const sigset_t& signals)
{
    return change_mask(SIG_UNBLOCK, signals);
}

sigset_t unblock_signals(std::initializer_list<int> signals)
{
    return change_mask(SIG_UNBLOCK, signal_set(signals));
}

void restore_mask(const sigset_t& before)
{
    // Replaces the whole mask, so a signal already blocked beforehand stays blocked.
    sigprocmask(SIG_SETMASK, &before, nullptr);
}
