// intmask: echoes every line typed. The first interrupt runs inthandler, which
// reports, sleeps and reports again while SIGINT and SIGQUIT are blocked;
// after that the interrupt has its default action again. It ends with status
// 0 at the end of input, and with 1 when a read fails or output cannot be
// written.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "blocking.h"
#include "lost_output.h"
#include "signal_safe_write.h"

namespace {

sigset_t block_while_caught(int sig, void (*handler)(int));

}  // namespace

// Writes with write(2): the echo loop may be inside fgets when it lands.
void inthandler(int s)
{
    int saved_errno = errno;

    write_number_text("Called with signal ", s, "\n");
    sleep(static_cast<unsigned>(s));
    write_number_text("done handling signal ", s, "\n");
    errno = saved_errno;
}

int main()
{
    struct sigaction handler {};
    sigset_t blocked;
    char line[100];

    // One run only (SA_RESETHAND), and the read it interrupts goes on
    // (SA_RESTART). While it runs SIGINT is blocked, being its own signal,
    // reset or not (no SA_NODEFER), and SIGQUIT by sa_mask: either one
    // then waits for its return and ends the program.
    handler.sa_handler = inthandler;
    handler.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGQUIT);
    handler.sa_mask = blocked;
    if (sigaction(SIGINT, &handler, nullptr) == -1) {
        perror("sigaction");
        return 1;
    }

    while (true) {
        if (fgets(line, sizeof line, stdin) == nullptr) {
            // Nothing new in line: never echo it. A failed read loses the
            // rest of the input; the end-of-file key at a live terminal ends
            // one read, any other end of input lasts (a file, a pipe,
            // /dev/null, a hung-up terminal, whose ioctls fail).
            if (ferror(stdin)) {
                perror("standard input");
                return 1;
            }
            if (!isatty(0))
                break;
            clearerr(stdin);
            continue;
        }
        // Out in full before the handler can write, whatever stdout is; once
        // the handler has run, the interrupt acts at once, as the quit signal
        // always does, even while a write is stuck.
        sigset_t before = block_while_caught(SIGINT, inthandler);
        printf("input: %s", line);
        flush_output();
        restore_mask(before);
    }
    // Blocked to the end: a handler must not write to a closed stdout.
    block_while_caught(SIGINT, inthandler);
    close_output();
    return 0;
}

// --- the interrupt blocked while an echo is written --------------------------

namespace {

// Blocks sig only while its action is still handler: a signal whose action is
// back to the default (after the one-shot handler ran) must act at once, even
// while a write is stuck. Returns the mask to restore.
sigset_t block_while_caught(int sig, void (*handler)(int))
{
    // Block first, then look: a delivery that resets the action cannot slip
    // in between, so the action seen is the one that holds while blocked.
    sigset_t before = block_signals({sig});
    struct sigaction now {};
    if (sigaction(sig, nullptr, &now) == -1 || now.sa_handler != handler)
        restore_mask(before);
    return before;
}

}  // namespace
