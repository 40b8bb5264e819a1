// marquee_queued: "hello" slides along row 10 on a timer tick; keys come
// through a queued one-byte asynchronous read whose completion raises SIGIO:
// the blank reverses, "+" and "-" change the period by 10 ms, "Q" quits.
// The main flow only waits.

#include <curses.h>

#include <csignal>

#include "aio_keys.h"
#include "failure_notes.h"
#include "drawing_holds.h"
#include "screen_session.h"
#include "set_ticker.h"
#include "slide.h"
#include "noted_requests.h"

int main()
{
    note_outside_requests();
    start_screen();
    clear();

    // The tick draws through curses and the key handler may write onto the
    // terminal: both are let in only by the wait below, never in the middle
    // of main's own curses calls.
    sigset_t waiting_mask;
    hold_message_signals(&waiting_mask);

    if (signal(SIGIO, on_input) == SIG_ERR) {
        note_failure("signal(SIGIO)");
        end_after_failures();
    }
    setup_aio_buffer();
    queue_read();
    if (signal(SIGALRM, on_alarm) == SIG_ERR) {
        note_failure("signal(SIGALRM)");  // the first tick would end us
        end_after_failures();
    }
    set_ticker(delay);

    mvaddstr(row, col, message);

    while (!done && !end_request) {
        if (!wait_for_keys(&waiting_mask))
            break;
    }

    set_ticker(0);  // no step may draw after endwin
    end_screen();
    int status = report_failures() | screen_status();
    end_by_request();
    return status;
}
