// marquee: "hello" slides along row 10 on a timer tick while the main flow
// reads keys: the blank reverses, "f" and "s" halve and double the period,
// "Q" quits.

#include <curses.h>

#include <csignal>
#include <cstdint>

#include "failure_notes.h"
#include "drawing_holds.h"
#include "key_wait.h"
#include "screen_session.h"
#include "set_ticker.h"
#include "slide.h"
#include "speed_keys.h"
#include "noted_requests.h"

int main()
{
    note_outside_requests(true);  // they may cut a key read short
    start_screen();
    clear();
    nodelay(stdscr, TRUE);  // read_key waits on its own, with ticks let in

    row = 10;
    col = 0;
    dir = +1;
    std::int32_t period = 200;

    move(row, col);
    addstr(message);

    // From here on ticks run only inside read_key's wait, never inside a curses call.
    sigset_t waiting_mask;
    hold_message_signals(&waiting_mask);
    if (signal(SIGALRM, move_msg) == SIG_ERR)
        fail_screen("signal(SIGALRM)");  // the first tick would end us
    set_ticker(period);

    while (true) {
        std::int32_t proposed = 0;
        int c = read_key(&waiting_mask);
        if (c == 'Q' || c == ERR)
            break;
        if (c == ' ')
            dir = -dir;
        if (c == 'f')
            proposed = faster(period);
        if (c == 's')
            proposed = slower(period);
        if (proposed > 0) {
            period = proposed;
            set_ticker(period);
        }
    }

    set_ticker(0);  // no step may draw after endwin
    end_screen();
    int status = report_failures() | screen_status();
    end_by_request();
    return status;
}
