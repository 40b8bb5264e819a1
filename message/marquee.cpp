// marquee: "hello" slides along row 10 on a timer tick while the main flow
// reads keys: the blank reverses, "f" and "s" halve and double the period,
// ^L redraws the screen, "Q" quits.
//
// The key loop blocks, but not in getch: the tick draws through curses from
// its handler, and a tick landing inside curses' own read would draw inside a
// curses call. read_key (key_wait.cpp) blocks in ppoll instead, the one place
// where the ticks are unblocked, and reads the key with getch in no-delay
// mode once the terminal reports one.

#include <curses.h>

#include <csignal>
#include <cstdint>

#include "failure_notes.h"
#include "key_wait.h"
#include "requests.h"
#include "screen_session.h"
#include "set_ticker.h"
#include "slide.h"
#include "speed_keys.h"
#include "waiting.h"

int main()
{
    // The ticks and the requests from outside run only inside read_key's
    // wait, never inside a curses call.
    sigset_t waiting_mask = block_outside_waits();
    catch_outside_requests();  // before initscr, so that curses leaves them alone
    start_screen();
    clear();
    nodelay(stdscr, TRUE);  // read_key waits on its own, with the handlers unblocked

    row = 10;
    col = 0;
    dir = +1;
    std::int32_t period = 200;

    move(row, col);
    addstr(message);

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
        if (c == redraw_key)
            redraw_screen();
        if (c == 'f')
            proposed = faster(period);
        if (c == 's')
            proposed = slower(period);
        if (proposed > 0) {
            period = proposed;
            set_ticker(period);
        }
    }

    return end_animation();
}
