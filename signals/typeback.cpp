// typeback: asks for a message and echoes it until one begins with "quit".
// The interrupt and quit signals run handlers that report, sleep and report
// that they are leaving; a handler may run inside the other one's pause.
// A failed read is reported and the program asks again; two in a row end it
// with status 1, as does output that cannot be written.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "blocking.h"
#include "lost_output.h"
#include "signal_safe_write.h"

// The handlers write with write(2), not stdio: one may land in the middle of
// the other's output. They keep errno, which main may be about to report.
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
    int status = 0;
    sigset_t before;

    (void)ac;
    (void)av;
    // glibc's signal() installs a handler the BSD way (g++ defines
    // _GNU_SOURCE): it stays installed, its own signal is blocked while it
    // runs and the other is not, so the two nest but neither in itself, and
    // a read it interrupts is restarted (SA_RESTART). A sleep never is: the
    // inner handler cuts the outer one's pause short.
    signal(SIGINT, inthandler);
    signal(SIGQUIT, quithandler);

    // Both signals are blocked whenever main writes, from the end of one read
    // to the flush before the next, so a handler's lines never land inside a
    // prompt or an echo, nor overtake one, with stdout a terminal or a pipe.
    before = block_signals({SIGINT, SIGQUIT});
    do {
        puts("\nType a message");
        flush_output();
        restore_mask(before);

        nchars = static_cast<int>(read(0, inputbuf, 99));

        before = block_signals({SIGINT, SIGQUIT});
        if (nchars == -1) {
            perror("read returned an error");
            if (++failed_reads == 2) {
                status = 1; // every read fails: the input is lost, stop asking
                break;
            }
        } else if (nchars == 0 && !isatty(0)) {
            // A lasting end: a file, a closed pipe or a hung-up terminal
            // (whose ioctls fail). At a live terminal the end-of-file key
            // ends one read only, and the next read waits again.
            break;
        } else {
            failed_reads = 0;
            inputbuf[nchars] = '\0';
            printf("You typed: %s", inputbuf);
        }
    } while (strncmp(inputbuf, "quit", 4) != 0);
    // Still blocked: a handler must not write to a closed stdout.
    close_output();
    return status;
}
