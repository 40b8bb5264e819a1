#include "key_wait.h"

#include <curses.h>
#include <poll.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

#include "failure_notes.h"
#include "stop_signals.h"

namespace {

// getch with the ticks held but the requests to end and the stop key let in:
// their handlers only note them. The terminal throws typed-ahead keys away
// at such a key, which can leave curses' read of a key it saw waiting for
// the next one; the signal cuts that read short (no SA_RESTART).
int read_now(const sigset_t* waiting_mask)
{
    sigset_t requests, before;
    sigemptyset(&requests);
    for (int sig : {SIGTERM, SIGINT, SIGQUIT, SIGTSTP})
        if (!sigismember(waiting_mask, sig))
            sigaddset(&requests, sig);
    sigprocmask(SIG_UNBLOCK, &requests, &before);
    // Also shows a changed screen before the wait, as a blocking getch would.
    int c = getch();
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return c;
}

}  // namespace

int read_key(const sigset_t* waiting_mask)
{
    while (true) {
        take_stop_key();  // outside any curses call, the ticks held
        int c = read_now(waiting_mask);
        if (c != ERR)
            return c;
        if (stop_signal)
            return ERR;
        if (stop_key_pressed)
            continue;
        struct pollfd input = {0, POLLIN, 0};
        int ready = ppoll(&input, 1, nullptr, waiting_mask);
        if (ready == -1 && errno == EINTR)
            continue;  // a tick came
        if (ready == -1) {
            note_failure("ppoll");  // no key and no end of input: a failure
            return ERR;
        }
        c = read_now(waiting_mask);
        if (c != ERR)
            return c;
        if (stop_signal)
            return ERR;
        if (stop_key_pressed)
            continue;  // the read was cut short, the input has not ended
        // In cbreak mode a read that finds nothing after the input was
        // reported ready is an end of input or a failure, and it lasts.
        return ERR;
    }
}
