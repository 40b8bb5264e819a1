// two_handlers: a program of the timeline tests' own, doing what none of the suite's
// programs does, as a learner's program may: a handler that may run inside itself,
// and a signal held by the main flow and let in later.
//
// SIGINT's handler is installed with SA_NODEFER: an interrupt while it sleeps runs
// it again inside itself, and the outer sleep is cut short. SIGQUIT's handler has
// SIGINT in its mask: an interrupt while it runs is held until it returns. The line
// "hold" has the main flow block SIGINT for a second, then unblock it; "quit" ends.
// Reads are not restarted (no SA_RESTART): a caught signal ends the read, and the
// main flow reads again.

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

void say(const char* text)
{
    (void)!write(1, text, std::strlen(text));
}

void nap()
{
    const timespec second{1, 0};
    nanosleep(&second, nullptr);
}

void on_interrupt(int)
{
    say("interrupt handler in\n");
    nap();
    say("interrupt handler out\n");
}

void on_quit(int)
{
    say("quit handler in\n");
    nap();
    say("quit handler out\n");
}

void install(int sig, void (*handler)(int), int flags, int held)
{
    struct sigaction sa {};
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    sigemptyset(&sa.sa_mask);
    if (held)
        sigaddset(&sa.sa_mask, held);
    if (sigaction(sig, &sa, nullptr) == -1)
        std::exit(2);
}

}  // namespace

int main()
{
    install(SIGINT, on_interrupt, SA_NODEFER, 0);
    install(SIGQUIT, on_quit, 0, SIGINT);
    say("ready\n");
    char line[64];
    while (true) {
        ssize_t n = read(0, line, sizeof line - 1);
        if (n == -1 && errno == EINTR)
            continue;
        if (n <= 0)
            return 1;
        line[n] = '\0';
        if (std::strncmp(line, "quit", 4) == 0)
            return 0;
        if (std::strncmp(line, "hold", 4) == 0) {
            sigset_t intr;
            sigemptyset(&intr);
            sigaddset(&intr, SIGINT);
            sigprocmask(SIG_BLOCK, &intr, nullptr);
            say("holding the interrupt\n");
            nap();
            say("letting it in\n");
            sigprocmask(SIG_UNBLOCK, &intr, nullptr);
        }
    }
}
