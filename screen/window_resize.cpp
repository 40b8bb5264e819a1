#include "window_resize.h"

#include <curses.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>

namespace {

// A resize caught, or a resume, not yet followed by the step.
volatile sig_atomic_t resize_caught = 0;

void on_resize(int signum)
{
    (void)signum;
    resize_caught = 1;
}

void take_window_size();

}  // namespace

// Left to curses, SIGWINCH would have it take the new size in whichever
// refresh or key read came next, even in the middle of a step's drawing. Here
// the signal is only recorded, and the step has curses take the new size
// where no other curses call is under way.
void catch_resize()
{
    struct sigaction act {};
    act.sa_handler = on_resize;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESTART;  // a key read goes on
    sigaction(SIGWINCH, &act, nullptr);
}

// The window may have been resized while the program was stopped, its
// SIGWINCH sent to the shell, in the foreground then. Curses itself takes a
// new size on the resume only where it differs from the last size curses
// found itself, not from the one resize_screen gave it (a window made shorter
// while the program ran and brought back while it was stopped would be
// missed), and it sets the terminal up (its scrolling region) at the size it
// holds. So the size is taken now, and the next step draws the whole picture
// anew at it.
void resize_on_resume()
{
    take_window_size();
    resize_caught = 1;  // for the step: the screen blanked, the picture drawn anew
}

// A size back to the one it had counts too: the terminal may have lost part
// of the picture on the way. The new size reallocates curses' screen.
bool resize_screen()
{
    if (!resize_caught)
        return false;
    resize_caught = 0;
    take_window_size();
    // Nothing drawn at the old size survives it (what a window too small for
    // the picture got, say).
    erase();
    return true;
}

namespace {

// Has curses resize its screen to the window's size and draw every cell at
// the next refresh: what the terminal kept of the old picture is its own
// affair, and the resize forgets which cells were changed before it (a
// blanked cell would stay on the screen).
void take_window_size()
{
    struct winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        resize_term(size.ws_row, size.ws_col);
        touchwin(stdscr);
        clearok(curscr, TRUE);
    }
}

}  // namespace
