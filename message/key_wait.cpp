#include "key_wait.h"

#include <curses.h>
#include <poll.h>

#include <cerrno>
#include <csignal>

#include "failure_notes.h"

namespace {

bool wait_for_input(const sigset_t* waiting_mask, bool* reported);

}  // namespace

int read_key(const sigset_t* waiting_mask)
{
    bool input_reported = false;  // by the wait just before this read
    while (true) {
        // What is there to read, with the handlers blocked. No delay (set by
        // main): it returns ERR at once when nothing is there. It also shows
        // a changed screen, as a blocking getch would before waiting.
        int c = getch();
        if (c != ERR)
            return c;
        if (input_reported)
            return ERR;  // reported, yet nothing to read: in cbreak mode, the end of input
        if (!wait_for_input(waiting_mask, &input_reported))
            return ERR;
    }
}

namespace {

// The loop's one wait: ppoll with the handlers unblocked, until the terminal
// reports input (*reported) or a handler has run. Not getch, which would have
// a tick draw inside curses' own read. False, noted, when the wait fails.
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
