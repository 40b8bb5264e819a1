#include "key_wait.h"

#include <curses.h>
#include <poll.h>

#include <cerrno>

#include "stop_signals.h"

int read_key(const sigset_t* waiting_mask)
{
    while (true) {
        take_stop_key();  // outside any curses call, the ticks held
        // Also shows a changed screen before the wait, as a blocking getch would.
        int c = getch();
        if (c != ERR)
            return c;
        if (stop_signal)
            return ERR;
        struct pollfd input = {0, POLLIN, 0};
        int ready = ppoll(&input, 1, nullptr, waiting_mask);
        if (ready == -1 && errno == EINTR)
            continue;  // a tick came
        if (ready == -1)
            return ERR;
        c = getch();
        if (c != ERR)
            return c;
        // In cbreak mode a read that finds nothing after the input was
        // reported ready is an end of input or a failure, and it lasts.
        return ERR;
    }
}
