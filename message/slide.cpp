#include "slide.h"

#include <curses.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "drawing_holds.h"
#include "screen_session.h"

volatile std::int32_t row = 10;
volatile std::int32_t col = 0;
volatile std::int32_t dir = +1;

namespace {

// Writes text at (row, col); after a refused move either at the cursor's
// place or not at all.
void put_text(const char* text, bool write_after_refused_move)
{
    if (write_after_refused_move) {
        move(row, col);
        addstr(text);
    } else {
        mvaddstr(row, col, text);
    }
}

// After a window resize: a message whose next column would not leave it
// whole inside the new width is set where the advance puts its end on the
// last column, so it goes on from there as at that width.
void keep_inside()
{
    if (col + dir + message_len > COLS)
        col = std::max(COLS - message_len - dir, 0);
}

void slide(bool write_after_refused_move)
{
    // The key's SIGIO handler reads through curses or writes onto the
    // terminal; it must not land in the middle of this drawing, nor between
    // the edge test and the turn.
    sigset_t before;
    hold_signal(SIGIO, &before);

    put_text(eraser, write_after_refused_move);  // at the size it was drawn at
    if (take_resize())
        keep_inside();
    col = col + dir;
    put_text(message, write_after_refused_move);
    refresh();

    // Signed comparisons: a negative column never counts as the right edge.
    if (dir == -1 && col <= 0)
        dir = +1;
    else if (dir == +1 && col + message_len >= COLS)
        dir = -1;

    sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

void move_msg(int signum)
{
    (void)signum;
    int saved_errno = errno;  // the interrupted code may be about to read it
    signal(SIGALRM, move_msg);
    slide(true);
    errno = saved_errno;
}

void on_alarm(int signum)
{
    (void)signum;
    int saved_errno = errno;
    signal(SIGALRM, on_alarm);
    slide(false);
    errno = saved_errno;
}
