#include "key_wait.h"

#include <curses.h>
#include <poll.h>

#include <cerrno>
#include <csignal>

#include "blocking.h"
#include "failure_notes.h"
#include "outside_requests.h"
#include "requests.h"

namespace {

int read_now(const sigset_t* waiting_mask);
bool wait_for_input(const sigset_t* waiting_mask, bool* reported);

}  // namespace

int read_key(const sigset_t* waiting_mask)
{
    bool input_reported = false;  // by the wait just before this read
    // The stop key acted on between reads, outside any curses call with the
    // ticks blocked; a request to end, before or during the stop, ends the read.
    while (!act_on_stop_key()) {
        int c = read_now(waiting_mask);
        if (c != ERR)
            return c;
        if (stop_key_caught) {
            input_reported = false;  // the stop key cut the read short
            continue;
        }
        if (input_reported)
            return ERR;  // reported, yet nothing to read: in cbreak mode, the end of input
        if (!wait_for_input(waiting_mask, &input_reported))
            return ERR;
    }
    return ERR;
}

namespace {

// What is there to read, the ticks blocked; the requests from outside are
// unblocked (their handlers only note them) so that one can cut the read short.
int read_now(const sigset_t* waiting_mask)
{
    sigset_t requests = outside_requests();
    for (int sig = 1; sig < NSIG; ++sig)
        if (sigismember(waiting_mask, sig))
            sigdelset(&requests, sig);  // blocked before the program began: they stay so
    sigset_t before = unblock_signals(requests);
    // No delay (set by main): it returns ERR at once when nothing is there.
    // It also shows a changed screen, as a blocking getch would before waiting.
    int c = getch();
    restore_mask(before);
    return c;
}

// The loop's one wait: ppoll with the ticks unblocked, until the terminal
// reports input (*reported) or a tick comes. Not getch, which would have a
// tick draw inside curses' own read. False, noted, when the wait fails.
bool wait_for_input(const sigset_t* waiting_mask, bool* reported)
{
    struct pollfd input = {0, POLLIN, 0};
    int ready = ppoll(&input, 1, nullptr, waiting_mask);
    *reported = ready > 0;
    if (ready == -1 && errno != EINTR) {
        note_failure("ppoll");  // no key and no end of input: a failure
        return false;
    }
    return true;
}

}  // namespace
