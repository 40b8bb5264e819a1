// marquee_queued: "hello" slides along row 10 on a timer tick; keys come
// through a queued one-byte asynchronous read whose completion raises SIGIO:
// the blank reverses, "+" and "-" change the period by 10 ms, "Q" quits.
// The main flow only waits.

#include <aio.h>
#include <curses.h>

#include <csignal>

#include "aio_keys.h"
#include "held_signals.h"
#include "screen_session.h"
#include "set_ticker.h"
#include "slide.h"
#include "stop_signals.h"

int main()
{
    catch_stop_signals();
    start_screen();
    clear();

    // The tick draws through curses and the key handler may write onto the
    // terminal: both are let in only by the wait below, never in the middle
    // of main's own curses calls.
    sigset_t waiting_mask;
    hold_message_signals(&waiting_mask);

    signal(SIGIO, on_input);
    setup_aio_buffer();
    aio_read(&kbcbuf);
    if (signal(SIGALRM, on_alarm) == SIG_ERR)
        fail_screen("signal");  // the first tick would end us
    set_ticker(delay);

    mvaddstr(row, col, message);

    while (!done && !stop_signal) {
        take_stop_key();
        sigsuspend(&waiting_mask);
    }

    set_ticker(0);  // no step may draw after endwin
    end_screen();
    end_by_stop_signal();
    return screen_status();
}
