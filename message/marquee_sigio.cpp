// marquee_sigio: "hello" slides along row 10 on a timer tick; the terminal
// raises SIGIO when keys arrive and the handler reads every key waiting: the
// blank reverses, ^L redraws the screen, "Q" quits. The main flow only waits.

#include <curses.h>

#include <csignal>

#include "failure_notes.h"
#include "kbd_signals.h"
#include "requests.h"
#include "screen_session.h"
#include "set_ticker.h"
#include "slide.h"
#include "waiting.h"

int main()
{
    // The handlers run curses: they are unblocked only by the wait below,
    // never in the middle of main's own curses calls.
    sigset_t waiting_mask = block_outside_waits();
    catch_outside_requests();  // before initscr, so that curses leaves them alone
    start_screen();
    clear();
    nodelay(stdscr, TRUE);  // on_input reads only what is already there

    // The handler first: SIGIO's default action would end us.
    if (signal(SIGIO, on_input) == SIG_ERR) {
        note_failure("signal(SIGIO)");
        end_after_failures();
    }
    // Undone whenever the terminal is restored (at the end, at the stop key),
    // redone when it is taken again.
    also_give_back(disable_kbd_signals, enable_kbd_signals);
    if (!enable_kbd_signals())
        end_after_failures();
    if (signal(SIGALRM, on_alarm) == SIG_ERR) {
        note_failure("signal(SIGALRM)");  // the first tick would end us
        end_after_failures();
    }
    set_ticker(delay);

    move(row, col);
    addstr(message);

    while (!done)
        if (!wait_for_signals(&waiting_mask))
            break;

    return end_animation();
}
