// countoff: counts down from 10 to 0 on a half-second tick, then "DONE!".
// All the work happens in the SIGALRM handler; main only waits.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "set_ticker.h"

void countdown(int signum)
{
    static int num = 10;
    (void)signum;

    printf("%d ..", num--);
    fflush(stdout); // the line is unfinished, so show each number at its tick
    if (num < 0) {
        puts("DONE!");
        exit(0);
    }
}

int main()
{
    signal(SIGALRM, countdown); // before the timer, whose signal would end us
    if (set_ticker(500) == -1) {
        perror("set_ticker");
        return 0;
    }
    while (true)
        pause();
}
