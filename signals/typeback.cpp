// typeback: asks for a message and echoes it until one begins with "quit".
// The interrupt and quit signals run handlers that report, sleep and report
// that they are leaving; a handler may run inside the other one's pause.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "async_write.h"
#include "held_signals.h"
#include "input_end.h"

// The handlers write with write(2): main may be inside puts or printf, and
// they keep errno, which main may be about to report.
void inthandler(int s)
{
    int saved_errno = errno;

    write_number_text(" Received signal ", s, " .. waiting\n");
    sleep(2);
    write_text("  Leaving inthandler \n");
    errno = saved_errno;
}

void quithandler(int s)
{
    int saved_errno = errno;

    write_number_text(" Received signal ", s, " .. waiting\n");
    sleep(3);
    write_text("  Leaving quithandler \n");
    errno = saved_errno;
}

int main(int ac, char* av[])
{
    char inputbuf[100] = "";
    int nchars;
    int failed_reads = 0; // in a row
    sigset_t before;

    (void)ac;
    (void)av;
    signal(SIGINT, inthandler);
    signal(SIGQUIT, quithandler);

    do {
        // Each text goes out in full with both signals held, so a handler's
        // lines never overtake it, with stdout a terminal or a pipe.
        before = hold_signals();
        puts("\nType a message");
        fflush(stdout);
        release_signals(before);

        nchars = static_cast<int>(read(0, inputbuf, 99));

        before = hold_signals();
        if (nchars == -1) {
            perror("read returned an error");
            ++failed_reads;
        } else if (nchars == 0 && input_has_ended()) {
            release_signals(before);
            return 0; // a file, a closed pipe or a hung-up terminal
        } else {
            failed_reads = 0;
            inputbuf[nchars] = '\0';
            printf("You typed: %s", inputbuf);
            fflush(stdout);
        }
        release_signals(before);
        // A second failure in a row means every read fails: stop asking.
        if (failed_reads == 2)
            return 0;
    } while (strncmp(inputbuf, "quit", 4) != 0);
    return 0;
}
