#include "kbd_signals.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "held_signals.h"
#include "slide.h"

volatile std::int32_t delay = 200;
volatile std::int32_t done = 0;

void enable_kbd_signals()
{
    fcntl(0, F_SETOWN, getpid());
    int fd_flags = fcntl(0, F_GETFL);
    fcntl(0, F_SETFL, fd_flags | O_ASYNC);
}

void disable_kbd_signals()
{
    fcntl(0, F_SETFL, fcntl(0, F_GETFL) & ~O_ASYNC);
    fcntl(0, F_SETOWN, 0);
}

namespace {

// True when a read of standard input would not wait: a key, or an end.
bool input_ready()
{
    struct pollfd input = {0, POLLIN, 0};
    return poll(&input, 1, 0) > 0;
}

}  // namespace

void on_input(int signum)
{
    (void)signum;
    int saved_errno = errno;
    // A tick's drawing must not run inside getch.
    sigset_t before;
    hold_signal(SIGALRM, &before);

    // A SIGIO with nothing to read (not from a key) must not read ERR from
    // the no-delay getch and quit.
    if (input_ready()) {
        int c = getch();
        // Curses' own note of a terminal resize is no key: the key that
        // raised this signal comes after it, and no other signal would fetch it.
        if (c == KEY_RESIZE)
            c = getch();
        if (c == 'Q' || c == ERR)
            done = 1;
        else if (c == ' ')
            dir = -dir;
    }

    sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = saved_errno;
}
