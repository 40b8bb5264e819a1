// marquee_sigio: "hello" slides along row 10 on a timer tick; the terminal
// raises SIGIO when keys arrive and the handler takes every key waiting: the
// blank reverses, "Q" quits. The main flow only waits.

#include <curses.h>

#include <csignal>

#include "failure_notes.h"
#include "drawing_holds.h"
#include "kbd_signals.h"
#include "screen_session.h"
#include "set_ticker.h"
#include "slide.h"
#include "noted_requests.h"

int main()
{
    // They may cut on_input's key read short, should the key it saw be gone.
    note_outside_requests(true);
    start_screen();
    clear();
    nodelay(stdscr, TRUE);  // on_input reads only what is already there

    // Both handlers run curses; they are let in only by the wait below, never
    // in the middle of main's own curses calls.
    sigset_t waiting_mask;
    hold_message_signals(&waiting_mask);

    if (signal(SIGIO, on_input) == SIG_ERR)
        note_failure("signal(SIGIO)");
    else
        enable_kbd_signals();
    if (failure_noted()) {
        disable_kbd_signals();  // what was turned on before the failure
        end_after_failures();
    }
    // Input typed, or ended, before this point raises no SIGIO of its own.
    raise(SIGIO);
    if (signal(SIGALRM, on_alarm) == SIG_ERR) {
        note_failure("signal(SIGALRM)");  // the first tick would end us
        disable_kbd_signals();
        end_after_failures();
    }
    set_ticker(delay);

    move(row, col);
    addstr(message);

    while (!done && !end_request) {
        if (!wait_for_signals(&waiting_mask))
            break;
    }

    set_ticker(0);  // no step may draw after endwin
    disable_kbd_signals();
    end_screen();
    int status = report_failures() | screen_status();
    end_by_request();
    return status;
}
