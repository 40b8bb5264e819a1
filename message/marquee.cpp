// marquee: "hello" slides along row 10 on a timer tick while the main flow
// reads keys: the blank reverses, "f" and "s" halve and double the period,
// ^L redraws the screen, "Q" quits.
//
// The key loop blocks, but not in getch: the tick draws through curses from
// its handler, and a tick landing inside curses' own read would draw inside a
// curses call. read_key blocks in ppoll instead, the one place where the
// ticks are unblocked, and reads the key with getch in no-delay mode once the
// terminal reports one.

#include <curses.h>
#include <poll.h>

#include <csignal>
#include <cstdint>

#include "failure_notes.h"
#include "screen_session.h"
#include "set_ticker.h"
#include "slide.h"

namespace {

int read_key(const sigset_t* waiting_mask);

}  // namespace

int main()
{
    // The handlers run only inside read_key's wait, never in main's curses calls.
    sigset_t waiting_mask = start_slide_screen();
    nodelay(stdscr, TRUE);  // read_key waits on its own, with the handlers unblocked

    row = 10;
    col = 0;
    dir = +1;
    std::int32_t period = 200;

    move(row, col);
    addstr(message);

    if (signal(SIGALRM, move_msg) == SIG_ERR)
        fail_screen("signal(SIGALRM)");  // the first tick would end us
    set_ticker(period);  // not looked at: without a tick "hello" stays, the keys still act

    while (true) {
        std::int32_t proposed = 0;  // none: only a proposal above 0 sets the timer
        int c = read_key(&waiting_mask);
        if (c == 'Q' || c == ERR)
            break;
        if (c == ' ')
            dir = -dir;
        if (c == redraw_key)
            redraw_screen();
        if (c == 'f' && period > 2)
            proposed = period / 2;  // any remainder dropped
        if (c == 's' && __builtin_mul_overflow(period, 2, &proposed))
            proposed = 0;  // twice the period does not fit 32 bits
        if (proposed > 0) {
            period = proposed;
            set_ticker(period);  // a period above 0 that fits: not refused
        }
    }

    end_animation();
    return report_failures();
}

namespace {

// Waits for a key with the signal mask waiting_mask (the handlers unblocked),
// then reads it, the handlers blocked again. Returns the key, or ERR once
// input has ended or failed (the wait reported input, yet there was nothing
// to read), and when the wait itself fails (noted).
int read_key(const sigset_t* waiting_mask)
{
    bool input_reported = false;  // by the wait just before this read
    while (true) {
        // What is there to read. No delay: it returns ERR at once when
        // nothing is there. It also shows a changed screen, as a blocking
        // getch would before waiting.
        int c = getch();
        if (c != ERR)
            return c;
        if (input_reported)
            return ERR;  // reported, yet nothing to read: in cbreak mode, the end of input
        // The loop's one wait, until the terminal reports input or a handler
        // has run.
        struct pollfd input = {0, POLLIN, 0};
        int ready = wait_unblocked(&input, 1, nullptr, waiting_mask);
        if (ready == -1)
            return ERR;  // no key and no end of input: a failure, noted
        input_reported = ready > 0;
    }
}

}  // namespace
