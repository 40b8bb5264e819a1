#include "key_wait.h"

#include <curses.h>
#include <poll.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

#include "failure_notes.h"
#include "noted_requests.h"

namespace {

// getch with the ticks held but the requests to end and the stop key let in:
// their handlers only note them. The key seen waiting is still there for the
// read (start_screen keeps typed-ahead keys at those keys); were it gone all
// the same, their signal cuts the read short (no SA_RESTART).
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

// Reads what is there; when nothing is, waits with the ticks let in until
// the terminal reports input, and reads again. A read that finds nothing just
// after that report means the input has ended or fails, and that lasts. The
// rare cases: a request to end or the stop key may cut a read short (the
// stop is taken at the top, then the wait starts again), and a tick cuts the
// wait short.
int read_key(const sigset_t* waiting_mask)
{
    bool reported_ready = false;  // the wait has just reported input
    while (true) {
        take_stop_key();  // outside any curses call, the ticks held
        if (end_request)
            return ERR;  // sent while stopped: nothing more is drawn
        int c = read_now(waiting_mask);
        if (c != ERR)
            return c;
        if (end_request)
            return ERR;
        if (stop_key_pressed) {
            reported_ready = false;  // the read was cut short: the input has not ended
            continue;
        }
        if (reported_ready)
            return ERR;  // in cbreak mode: an end of input or a failure
        struct pollfd input = {0, POLLIN, 0};
        int ready = ppoll(&input, 1, nullptr, waiting_mask);
        if (ready == -1 && errno == EINTR)
            continue;  // a tick came
        if (ready == -1) {
            note_failure("ppoll");  // no key and no end of input: a failure
            return ERR;
        }
        reported_ready = true;
    }
}
