// marquee_queued: "hello" slides along row 10 on a timer tick; keys come
// through a queued one-byte asynchronous read whose completion raises SIGIO:
// the blank reverses, "+" and "-" change the period by 10 ms, ^L redraws the
// screen, "Q" quits. The main flow only waits.

#include <curses.h>

#include <csignal>

#include "aio_keys.h"
#include "failure_notes.h"
#include "requests.h"
#include "screen_session.h"
#include "set_ticker.h"
#include "slide.h"
#include "waiting.h"

int main()
{
    // The tick draws through curses, the key handler may write onto the
    // terminal, and the requests from outside end or restart curses: all are
    // unblocked only by the wait below, never in the middle of main's own
    // curses calls.
    sigset_t waiting_mask = block_outside_waits();
    catch_outside_requests();  // before initscr, so that curses leaves them alone
    start_screen();
    clear();

    // The handler first: SIGIO's default action would end us.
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

    while (!done)
        if (!wait_for_keys(&waiting_mask))
            break;

    return end_animation();
}
