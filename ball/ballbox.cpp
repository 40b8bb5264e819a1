// ballbox: a ball bouncing in a box on a 20 ms tick. f/s make the sideways
// motion faster/slower, F/S the up-and-down motion, Q quits.
// The ticks do all the drawing; main only reads keys and changes the periods.

#include <curses.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "ball_move.h"
#include "set_ticker.h"

namespace {

// stdin's buffer, given before the first read: stdio would otherwise allocate
// one at the first getchar, with the ticks already drawing.
char key_buffer[BUFSIZ];

}  // namespace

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

    initscr();
    noecho();
    cbreak();

    signal(SIGINT, SIG_IGN);
    if (move(the_ball.row_pos, the_ball.col_pos) != ERR)
        addch(static_cast<unsigned char>(the_ball.glyph));
    refresh();

    // The handler first: SIGALRM's default action would end us.
    signal(SIGALRM, ball_move);
    set_ticker(20);
}

void wrap_up()
{
    set_ticker(0); // no step may draw once curses has ended
    endwin();
}

int main()
{
    setvbuf(stdin, key_buffer, _IOFBF, sizeof key_buffer);
    set_up();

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

    wrap_up();
    return 0;
}
