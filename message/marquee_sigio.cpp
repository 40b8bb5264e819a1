// marquee_sigio: "hello" slides along row 10 on a timer tick; the terminal
// raises SIGIO when a key arrives and the handler takes it: the blank
// reverses, "Q" quits. The main flow only waits.

#include <curses.h>
#include <poll.h>

#include <csignal>

#include "held_signals.h"
#include "kbd_signals.h"
#include "screen_session.h"
#include "set_ticker.h"
#include "slide.h"
#include "stop_signals.h"

int main()
{
    catch_stop_signals();
    start_screen();
    clear();
    nodelay(stdscr, TRUE);  // on_input reads only what is already there

    // Both handlers run curses; they are let in only by the wait below, never
    // in the middle of main's own curses calls.
    sigset_t waiting_mask;
    hold_message_signals(&waiting_mask);

    signal(SIGIO, on_input);
    enable_kbd_signals();
    // Input typed, or ended, before this point raises no SIGIO of its own.
    raise(SIGIO);
    if (signal(SIGALRM, on_alarm) == SIG_ERR) {
        disable_kbd_signals();
        fail_screen("signal");  // the first tick would end us
    }
    set_ticker(delay);

    move(row, col);
    addstr(message);

    // A terminal that hangs up raises no SIGIO either: the wait also watches
    // for that (no events asked, so waiting keys do not end it) and hands it
    // to on_input, which then finds the end. A ppoll that reports the
    // descriptor lets no pending signal in, hence the sigsuspend.
    struct pollfd hang_up = {0, 0, 0};
    while (!done && !stop_signal) {
        take_stop_key();
        if (ppoll(&hang_up, 1, nullptr, &waiting_mask) > 0) {
            raise(SIGIO);
            sigsuspend(&waiting_mask);
        }
    }

    set_ticker(0);  // no step may draw after endwin
    disable_kbd_signals();
    end_screen();
    end_by_stop_signal();
    return screen_status();
}
