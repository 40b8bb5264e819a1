// countoff: counts down from 10 to 0 on a half-second tick, then "DONE!".
// All the work happens in the SIGALRM handler; main only waits. A number that
// cannot be written, a tick handler that cannot be installed, or a timer that
// cannot be armed ends it with status 1.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "lost_output.h"
#include "set_ticker.h"

// Uses stdio freely: main only waits in pause, never inside stdio.
void countdown(int signum)
{
    static int num = 10;
    (void)signum;

    printf("%d ..", num--);
    flush_output(); // the line is unfinished: so each number shows at its tick
    if (num < 0) {
        puts("DONE!");
        close_output();
        exit(0);
    }
}

int main()
{
    // Before the timer, whose signal would end us: without the handler the
    // first tick would kill the program, so that is a failure of its own.
    if (signal(SIGALRM, countdown) == SIG_ERR) {
        perror("signal(SIGALRM)");
        return 1;
    }
    if (set_ticker(500) == -1) {
        perror("set_ticker");
        return 1;  // no countdown: a failure
    }
    while (true)
        pause();
}
