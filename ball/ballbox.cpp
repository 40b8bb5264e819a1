// ballbox: a ball bouncing in a box on a 20 ms tick. f/s make the sideways
// motion faster/slower, F/S the up-and-down motion, ^L redraws the screen,
// Q quits. The ticks do all the drawing; main only reads keys and changes the
// periods (and at ^L has the screen drawn anew, the ticks blocked).

#include <curses.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "ball_move.h"
#include "blocking.h"
#include "failure_notes.h"
#include "requests.h"
#include "screen_session.h"
#include "set_ticker.h"
#include "window_resize.h"

namespace {

int next_key();
void redraw_between_ticks();

}  // namespace

void set_up()
{
    the_ball.row_pos = 10;
    the_ball.col_pos = 10;
    the_ball.row_period = 8;
    the_ball.col_period = 5;
    the_ball.row_countdown = the_ball.row_period;
    the_ball.col_countdown = the_ball.col_period;
    the_ball.row_dir = 1;
    the_ball.col_dir = 1;
    the_ball.glyph = 'o';

    // Every signal of ballbox is set here, all but the tick's before curses
    // starts. The interrupt and the quit key do nothing: ignored first, they
    // stay ignored as the requests are caught (the quit key's default would
    // end us with the terminal in curses' modes).
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    catch_resize();            // the step takes the new size
    catch_outside_requests();  // the stop key, a continue, every other signal that would end us
    start_screen();

    if (move(the_ball.row_pos, the_ball.col_pos) != ERR)
        addch(static_cast<unsigned char>(the_ball.glyph));
    refresh();

    // The handler first: SIGALRM's default action would end us.
    if (signal(SIGALRM, ball_move) == SIG_ERR)
        fail_screen("signal(SIGALRM)");
    set_ticker(20);  // not looked at: without a tick the ball stays, and the keys still act
}

// As every animation ends: the timer stopped, then the terminal given back.
void wrap_up()
{
    end_animation();
}

int main()
{
    // One byte a read: what follows "Q" in a paste stays in the terminal for
    // the shell. Unbuffered, stdio allocates no buffer either, which it would
    // do at the first getchar, with the ticks already drawing.
    setvbuf(stdin, nullptr, _IONBF, 0);
    // The signals whose handlers call curses (requests.h) are blocked until
    // curses is up, and unblocked only while the key loop reads, through
    // stdio, never curses.
    sigset_t before = block_signals(signals_calling_curses());
    set_up();
    restore_mask(before);

    int c;
    while ((c = next_key()) != 'Q' && c != EOF) {
        if (c == 'f')
            the_ball.col_period--;
        else if (c == 's')
            the_ball.col_period++;
        else if (c == 'F')
            the_ball.row_period--;
        else if (c == 'S')
            the_ball.row_period++;
        else if (c == redraw_key)
            redraw_between_ticks();
    }

    block_signals(signals_calling_curses());
    wrap_up();
    return report_failures();
}

// --- the end of input --------------------------------------------------------

namespace {

// getchar's next key, or EOF once input has ended or failed: nothing more
// will come. A read that a signal cut short is neither.
int next_key()
{
    while (true) {
        int c = getchar();
        if (c != EOF || !ferror(stdin) || errno != EINTR)
            return c;
        clearerr(stdin);
    }
}

}  // namespace

// --- the redraw key ----------------------------------------------------------

namespace {

// The one curses call of main's after set_up: the ticks draw, and the
// requests from outside end or restart curses, so none of them may come in
// while it runs.
void redraw_between_ticks()
{
    sigset_t before = block_signals(signals_calling_curses());
    redraw_screen();
    restore_mask(before);
}

}  // namespace
