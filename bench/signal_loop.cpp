// signal_loop: the tracer benchmark's workload, a run as dense in signals as a
// learner's program gets.
//
//   signal_loop raise N   raises SIGUSR1 N times, each run by its handler
//   signal_loop tick N    a 1 ms interval timer, N ticks, each handler writing "."
//
// A raise is three events of the timeline (the send, the delivery, the handler);
// a tick four (the tick, the handler, its write, the pause it cut short).

#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

volatile sig_atomic_t handled = 0;

void on_signal(int)
{
    handled = handled + 1;
}

void on_tick(int)
{
    handled = handled + 1;
    (void)!write(1, ".", 1);
}

void catch_signal(int sig, void (*handler)(int))
{
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

void raise_loop(long n)
{
    catch_signal(SIGUSR1, on_signal);
    for (long i = 0; i < n; ++i)
        kill(getpid(), SIGUSR1);
}

void tick_loop(long n)
{
    catch_signal(SIGALRM, on_tick);
    struct itimerval every_ms {{0, 1000}, {0, 1000}}, off {};
    setitimer(ITIMER_REAL, &every_ms, nullptr);
    while (handled < n)
        pause();
    setitimer(ITIMER_REAL, &off, nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    long n = argc == 3 ? std::atol(argv[2]) : 0;
    if (n <= 0 || (std::strcmp(argv[1], "raise") != 0 && std::strcmp(argv[1], "tick") != 0)) {
        std::fprintf(stderr, "usage: signal_loop raise|tick N\n");
        return 2;
    }
    if (std::strcmp(argv[1], "raise") == 0)
        raise_loop(n);
    else
        tick_loop(n);
    return 0;
}
