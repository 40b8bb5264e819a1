#include "ball_move.h"

#include <curses.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "blocking.h"
#include "requests.h"
#include "window_resize.h"

BallState the_ball;

namespace {

void show_ball_again();
void restart_lost_timer();

}  // namespace

void ball_move(int signum)
{
    (void)signum;
    int saved_errno = errno; // the interrupted getchar may be about to look at it
    // Ignored from the step's first act to its last: a tick that falls due
    // meanwhile is thrown away, not run after this step (the handler's own
    // mask keeps a second step off this one already). A tick thrown away can
    // stop the timer: restart_lost_timer, below, sends it again.
    signal(SIGALRM, SIG_IGN);
    // The requests from outside end or restart curses: not in the middle of
    // this drawing.
    sigset_t before = block_signals(signals_calling_curses());
    if (resize_screen())
        show_ball_again();

    int y_cur = the_ball.row_pos;
    int x_cur = the_ball.col_pos;
    bool moved = false;

    // A period at 0 or below freezes its axis, countdown and all.
    if (the_ball.row_period > 0 && --the_ball.row_countdown == 0) {
        the_ball.row_pos += the_ball.row_dir;
        the_ball.row_countdown = the_ball.row_period;
        moved = true;
    }
    if (the_ball.col_period > 0 && --the_ball.col_countdown == 0) {
        the_ball.col_pos += the_ball.col_dir;
        the_ball.col_countdown = the_ball.col_period;
        moved = true;
    }

    if (moved) {
        // A cell off the screen is skipped; the ball goes on all the same.
        if (move(y_cur, x_cur) != ERR)
            addch(' ');
        if (move(the_ball.row_pos, the_ball.col_pos) != ERR)
            addch(static_cast<unsigned char>(the_ball.glyph));
        bounce_or_lose(&the_ball);
        move(LINES - 1, COLS - 1); // keep the cursor out of the ball's way
        refresh();
    }

    restore_mask(before);
    signal(SIGALRM, ball_move);  // the step again, for the next tick
    restart_lost_timer();
    errno = saved_errno;
}

int bounce_or_lose(BallState* bp)
{
    int return_val = 0;

    // Set inward rather than flipped, so an edge never sends the ball out.
    if (bp->row_pos == BOX_TOP) {
        bp->row_dir = 1;
        return_val = 1;
    } else if (bp->row_pos == BOX_BOTTOM) {
        bp->row_dir = -1;
        return_val = 1;
    }
    if (bp->col_pos == BOX_LEFT) {
        bp->col_dir = 1;
        return_val = 1;
    } else if (bp->col_pos == BOX_RIGHT) {
        bp->col_dir = -1;
        return_val = 1;
    }
    return return_val;
}

namespace {

// --- after a change of the window's size -------------------------------------

// The screen is blank then: the ball is drawn at its cell, moving or not.
// Cells off a smaller screen are skipped.
void show_ball_again()
{
    if (move(the_ball.row_pos, the_ball.col_pos) != ERR)
        addch(static_cast<unsigned char>(the_ball.glyph));
    move(LINES - 1, COLS - 1);
    refresh();
}

// --- a tick thrown away ------------------------------------------------------

// The step ignores SIGALRM while it runs, and ignoring it throws away a tick
// that is waiting (one that fell due while the program was stopped, or was
// held up under load). The system sets a repeating timer going again only as
// it delivers a tick, so a tick thrown away stops the timer for good. The
// step then sends the lost tick itself: a SIGALRM sent to the process (not
// raise's, sent to the thread, whose delivery sets nothing going) delivered
// after this step sets the timer going again. A timer that repeats, yet has
// no time left to run and no tick waiting, was stopped so.
void restart_lost_timer()
{
    struct itimerval now {};
    sigset_t waiting;
    if (getitimer(ITIMER_REAL, &now) != 0 || sigpending(&waiting) != 0)
        return;
    bool repeats = now.it_interval.tv_sec != 0 || now.it_interval.tv_usec != 0;
    bool running = now.it_value.tv_sec != 0 || now.it_value.tv_usec != 0;
    if (repeats && !running && !sigismember(&waiting, SIGALRM))
        kill(getpid(), SIGALRM);
}

}  // namespace
