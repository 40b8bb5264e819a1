/*
 * Runs curses inside the calling process on a pseudo-terminal, while a thread reads and counts
 * what curses sends. The queries look at curses' stdscr, not at the terminal. On destruction
 * curses ends while the thread still drains, and the thread is joined before the descriptors it
 * polls are closed.
 */
#include "curses_screen.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace harness {

CursesScreen::CursesScreen(int rows, int cols)
{
    struct winsize ws {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) == -1 || pipe(stop_pipe_) == -1)
        throw std::runtime_error("openpty");
    // Without a reader, a long run of refreshes would fill the terminal and block.
    drain_ = std::thread([this] {
        char buf[4096];
        while (true) {
            struct pollfd fds[2] = {{master_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
            // The stop pipe is looked at before the terminal, so output still waiting at that
            // moment is neither read nor counted.
            if (poll(fds, 2, -1) <= 0 || fds[1].revents)
                return;
            ssize_t n = read(master_, buf, sizeof buf);
            if (n > 0)
                __atomic_add_fetch(&written_, static_cast<unsigned long>(n), __ATOMIC_RELAXED);
        }
    });
    // Each stream owns its own duplicate of the slave, so closing one leaves the other and slave_
    // open.
    FILE* out = fdopen(dup(slave_), "w");
    FILE* in = fdopen(dup(slave_), "r");
    out_ = out;
    in_ = in;
    SCREEN* s = newterm("xterm", out, in);
    if (!s)
        throw std::runtime_error("newterm");
    screen_ = s;
    set_term(s);
}

CursesScreen::~CursesScreen()
{
    endwin();
    delscreen(static_cast<SCREEN*>(screen_));
    fclose(static_cast<FILE*>(out_));
    fclose(static_cast<FILE*>(in_));
    (void)!write(stop_pipe_[1], "x", 1);
    drain_.join();
    close(master_);
    close(slave_);
    close(stop_pipe_[0]);
    close(stop_pipe_[1]);
}

char CursesScreen::cell(int r, int c) const
{
    // mvwinch moves stdscr's cursor. Without saving it and putting it back, a query would change
    // what cursor() reports and where the program draws next.
    int y, x;
    getyx(stdscr, y, x);
    chtype ch = mvwinch(stdscr, r, c);
    wmove(stdscr, y, x);
    return ch == static_cast<chtype>(ERR) ? '\0' : static_cast<char>(ch & A_CHARTEXT);
}

std::string CursesScreen::row(int r) const
{
    std::string out;
    for (int c = 0; c < COLS; ++c)
        out += cell(r, c);
    return out;
}

std::pair<int, int> CursesScreen::cursor() const
{
    int y, x;
    getyx(stdscr, y, x);
    return {y, x};
}

unsigned long CursesScreen::bytes_written() const
{
    return __atomic_load_n(&written_, __ATOMIC_RELAXED);
}

}  // namespace harness
