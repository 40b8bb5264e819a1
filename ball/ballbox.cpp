// ballbox: a ball bouncing in a box on a 20 ms tick. f/s make the sideways
// motion faster/slower, F/S the up-and-down motion, Q quits.
// The ticks do all the drawing; main only reads keys and changes the periods.
// SIGTERM ends it as "Q" does, terminal given back, and then by that signal;
// the stop key gives the terminal back, stops, and takes it again on the resume.

#include <curses.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "ball_move.h"
#include "screen_session.h"
#include "set_ticker.h"
#include "stop_key.h"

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

    start_screen();

    // The interrupt and the quit key do nothing for the rest of the run; the
    // quit key's default would end us with the terminal still in curses' modes.
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    if (move(the_ball.row_pos, the_ball.col_pos) != ERR)
        addch(static_cast<unsigned char>(the_ball.glyph));
    refresh();

    // The handler first: SIGALRM's default action would end us.
    if (signal(SIGALRM, ball_move) == SIG_ERR)
        fail_screen("signal(SIGALRM)");
    set_ticker(20);
}

void wrap_up()
{
    set_ticker(0); // no step may draw once curses has ended
    end_screen();  // a failure is reported, and the status becomes 1
}

// SIGTERM and the stop key (SIGTSTP). Let in only while main reads keys,
// which it does through stdio, never curses, and held by the step while it
// draws: so no curses call is under way here, and no tick comes in (sa_mask)
// while curses ends or starts again.
void on_terminate(int signum)
{
    wrap_up();
    end_by_signal(signum);
}

void on_stop_key(int signum)
{
    (void)signum;
    int request = stop_and_resume_screen();
    if (request != 0)
        on_terminate(request);  // sent while stopped: the terminal is the shell's already
}

namespace {

// Installs handler for sig, the ticks held while it runs, and neither of
// SIGTERM and SIGTSTP inside the other; the key read goes on afterwards.
void catch_outside_request(int sig, void (*handler)(int))
{
    if (ignored_from_start(sig))
        return;
    struct sigaction act {};
    act.sa_handler = handler;
    sigemptyset(&act.sa_mask);
    sigaddset(&act.sa_mask, SIGALRM);
    sigaddset(&act.sa_mask, SIGTERM);
    sigaddset(&act.sa_mask, SIGTSTP);
    act.sa_flags = SA_RESTART;
    sigaction(sig, &act, nullptr);
}

// Installs on_terminate and on_stop_key, unless ignored from the start;
// before initscr, so that curses does not put in handlers of its own, ones
// that would end curses from inside whatever curses call the signal landed in.
void catch_outside_requests()
{
    catch_outside_request(SIGTERM, on_terminate);
    catch_outside_request(SIGTSTP, on_stop_key);
}

void hold_outside_requests(int how)
{
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGTSTP);
    sigprocmask(how, &held, nullptr);
}

}  // namespace

int main()
{
    // One byte a read: what follows "Q" in a paste stays in the terminal for
    // the shell. Unbuffered, stdio allocates no buffer either, which it would
    // do at the first getchar, with the ticks already drawing.
    setvbuf(stdin, nullptr, _IONBF, 0);
    hold_outside_requests(SIG_BLOCK); // until curses is up and the key loop runs
    catch_outside_requests();
    set_up();
    hold_outside_requests(SIG_UNBLOCK);

    int c;
    while ((c = getchar()) != 'Q') {
        if (c == EOF) {
            // A stray interrupted read is no end of input.
            if (ferror(stdin) && errno == EINTR) {
                clearerr(stdin);
                continue;
            }
            break; // end of file or a failed read: nothing more will come
        }
        if (c == 'f')
            the_ball.col_period--;
        else if (c == 's')
            the_ball.col_period++;
        else if (c == 'F')
            the_ball.row_period--;
        else if (c == 'S')
            the_ball.row_period++;
    }

    hold_outside_requests(SIG_BLOCK);
    wrap_up();
    return screen_status();
}
