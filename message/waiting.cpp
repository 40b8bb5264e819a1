/*
 * Blocks the curses signals for the main flow and admits them during ppoll.
 */
#include "waiting.h"

#include <cerrno>

#include "blocking.h"
#include "failure_notes.h"
#include "requests.h"

sigset_t block_outside_waits()
{
    return block_signals(curses_signals());
}

int wait_unblocked(struct pollfd* fds, nfds_t n, const struct timespec* timeout, const sigset_t* waiting_mask)
{
    // The mask is swapped atomically with the wait, so no signal slips in between.
    int ready = ppoll(fds, n, timeout, waiting_mask);
    if (ready == -1 && errno == EINTR)
        return 0;
    if (ready == -1)
        note_failure("ppoll");
    return ready;
}
