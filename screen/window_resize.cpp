#include "window_resize.h"

#include <curses.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>

namespace {

// A resize caught and not yet followed, and the size resize_screen last saw.
volatile sig_atomic_t resize_caught = 0;
int lines_seen = 0;
int cols_seen = 0;

void on_resize(int signum)
{
    (void)signum;
    resize_caught = 1;
}

}  // namespace

void catch_resize()
{
    struct sigaction act {};
    act.sa_handler = on_resize;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESTART;  // a key read goes on
    sigaction(SIGWINCH, &act, nullptr);
}

bool resize_screen()
{
    bool resized = resize_caught;
    if (resized) {
        resize_caught = 0;
        struct winsize size {};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
            resize_term(size.ws_row, size.ws_col);
            // The whole screen drawn anew: what the terminal kept of the old
            // picture is its own affair, and the resize forgets which cells
            // were changed before it (a blanked cell would stay on the screen).
            touchwin(stdscr);
            clearok(curscr, TRUE);
        }
    }
    bool changed = resized || (lines_seen != 0 && (LINES != lines_seen || COLS != cols_seen));
    lines_seen = LINES;
    cols_seen = COLS;
    // Nothing drawn at the old size survives it (what a window too small for
    // the picture got, say).
    if (changed)
        erase();
    return changed;
}
