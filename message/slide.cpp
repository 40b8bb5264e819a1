#include "slide.h"

#include <curses.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "blocking.h"
#include "failure_notes.h"
#include "requests.h"
#include "screen_session.h"
#include "window_resize.h"

volatile std::int32_t row = 10;
volatile std::int32_t col = 0;
volatile std::int32_t dir = +1;

namespace {

void slide(void (*handler)(int), bool write_after_refused_move);
void put_text(const char* text, bool write_after_refused_move);
void keep_inside();

}  // namespace

void move_msg(int signum)
{
    (void)signum;
    slide(move_msg, true);
}

void on_alarm(int signum)
{
    (void)signum;
    slide(on_alarm, false);
}

namespace {

// One tick of handler: erase, advance, draw, refresh, turn at an edge.
void slide(void (*handler)(int), bool write_after_refused_move)
{
    int saved_errno = errno;  // the interrupted code may be about to read it
    // Installed again, as a handler must be where signal resets the action at
    // each delivery. glibc's signal keeps it installed (typeback.cpp), so here
    // this sets what is set already: harmless, a tick waiting stays waiting.
    signal(SIGALRM, handler);

    // The key's handler reads through curses or writes on the terminal, and
    // the requests from outside end or restart curses: none lands inside this
    // drawing, nor between the edge test and the turn.
    sigset_t before = block_signals(signals_calling_curses());

    put_text(eraser, write_after_refused_move);  // at the size it was drawn at
    if (resize_screen())
        keep_inside();
    col = col + dir;
    put_text(message, write_after_refused_move);
    refresh();

    // Signed comparisons: a negative column never counts as the right edge.
    if (dir == -1 && col <= 0)
        dir = +1;
    else if (dir == +1 && col + message_len >= COLS)
        dir = -1;

    restore_mask(before);
    errno = saved_errno;
}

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

}  // namespace

int wait_unblocked(struct pollfd* fds, nfds_t n, const struct timespec* timeout, const sigset_t* waiting_mask)
{
    int ready = ppoll(fds, n, timeout, waiting_mask);
    if (ready == -1 && errno == EINTR)
        return 0;
    // A failed wait lets no signal in, neither key nor SIGTERM: the caller
    // ends rather than wait again, which would spin for ever.
    if (ready == -1)
        note_failure("ppoll");
    return ready;
}

// --- the handlers kept out of the main flow's curses calls -------------------

// The main flow keeps the handlers that call curses blocked, so that none
// lands inside one of its own curses calls, and lets them in only while it
// waits, in ppoll with the mask it had before.
sigset_t start_slide_screen()
{
    sigset_t waiting_mask = block_signals(signals_calling_curses());
    catch_resize();
    catch_outside_requests();
    start_screen();
    clear();
    return waiting_mask;
}

namespace {

// --- after a window resize ---------------------------------------------------

// A message whose next column would not leave it whole inside the new width
// is set where the advance puts its end on the last column, so it goes on
// from there as at that width.
void keep_inside()
{
    if (col + dir + message_len > COLS)
        col = std::max(COLS - message_len - dir, 0);
}

}  // namespace
