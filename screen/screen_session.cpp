#include "screen_session.h"

#include <curses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool give_back_failed = false;

// From end_screen until resume_screen takes the terminal again: a second
// endwin would only fail.
bool given_back = false;

// A resize seen by SIGWINCH and not yet taken, and the size take_resize last saw.
volatile sig_atomic_t resize_noted = 0;
int lines_told = 0;
int cols_told = 0;

void on_resize(int signum)
{
    (void)signum;
    resize_noted = 1;
}

// Installed before initscr, so that curses puts in no handler of its own:
// that one has curses take the new size in whichever refresh or key read
// comes next, even in the middle of a step's drawing, and queues a resize
// note among the keys. Here only the step takes it, before it draws.
void catch_resize()
{
    struct sigaction act {};
    act.sa_handler = on_resize;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESTART;  // a key read goes on
    sigaction(SIGWINCH, &act, nullptr);
}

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
    catch_resize();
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
    // The interrupt, quit and stop keys leave typed-ahead keys in place: a
    // key seen waiting is still there when curses reads it, and its read
    // never waits, ticks held, for a key that was thrown away.
    noqiflush();
}

bool take_resize()
{
    bool resized = resize_noted;
    if (resize_noted) {
        resize_noted = 0;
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
    // The first call only learns the size it starts at. A window resized and
    // back to the same size in between counts too: the terminal may have lost
    // part of the picture on the way.
    bool changed = resized || (lines_told != 0 && (LINES != lines_told || COLS != cols_told));
    lines_told = LINES;
    cols_told = COLS;
    // Nothing drawn at the old size survives it (what a window too small for
    // the picture got, say): the caller draws its picture anew.
    if (changed)
        erase();
    return changed;
}

bool end_screen()
{
    if (given_back)
        return true;
    given_back = true;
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

void resume_screen()
{
    // refresh after endwin sets curses' modes again; clearok has it draw
    // every cell, over whatever the shell left on the screen.
    clearok(curscr, TRUE);
    refresh();
    given_back = false;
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

void end_by_signal(int sig)
{
    signal(sig, SIG_DFL);
    raise(sig);
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, sig);
    sigprocmask(SIG_UNBLOCK, &held, nullptr);  // the raised signal ends us here
}

int screen_status()
{
    return give_back_failed ? 1 : 0;
}
