#include "key_wait.h"

#include <curses.h>
#include <poll.h>

#include <csignal>

#include "waiting.h"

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
        // The loop's one wait, with the handlers unblocked, until the
        // terminal reports input or a handler has run. Not getch, which
        // would have a tick draw inside curses' own read.
        struct pollfd input = {0, POLLIN, 0};
        int ready = wait_unblocked(&input, 1, nullptr, waiting_mask);
        if (ready == -1)
            return ERR;  // no key and no end of input: a failure, noted
        input_reported = ready > 0;
    }
}
