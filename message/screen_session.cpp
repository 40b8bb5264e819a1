#include "screen_session.h"

#include <curses.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool give_back_failed = false;

// Without cursor addressing curses can only write on from where the cursor
// stands: the animations would fill the screen instead of moving.
bool can_address_cursor()
{
    const char* cup = tigetstr("cup");
    return cup != nullptr && cup != reinterpret_cast<const char*>(-1);
}

// A terminal that has hung up refuses every setting: it is gone, with
// nobody to give its modes back to. That is an end of input, not a failure.
bool terminal_hung_up()
{
    struct pollfd terminal = {STDOUT_FILENO, 0, 0};
    return poll(&terminal, 1, 0) == 1 && (terminal.revents & POLLHUP);
}

}  // namespace

void start_screen()
{
    initscr();
    if (!can_address_cursor()) {
        char name[64];
        std::snprintf(name, sizeof name, "%s", termname());
        end_screen();
        std::fprintf(stderr, "%s: terminal type %s cannot address the cursor\n",
                     program_invocation_short_name, name);
        std::exit(1);
    }
    if (cbreak() == ERR)
        fail_screen("cbreak");
    if (noecho() == ERR)
        fail_screen("noecho");
}

bool end_screen()
{
    if (endwin() == ERR) {
        int failure = errno;
        if (terminal_hung_up())
            return true;
        errno = failure;
        std::perror("endwin");
        give_back_failed = true;
        return false;
    }
    return true;
}

void fail_screen(const char* label)
{
    int failure = errno;
    end_screen();
    errno = failure;
    std::perror(label);
    std::exit(1);
}

void note_give_back_failure()
{
    give_back_failed = true;
}

int screen_status()
{
    return give_back_failed ? 1 : 0;
}
