// other_timers: a program of the timeline tests' own with the timers none of the
// suite's programs use, as a learner's may: a POSIX timer (timer_create) sending
// SIGUSR1 every 50 ms, taken three times by its handler while the main flow waits
// in sigsuspend; the CPU-time timers ITIMER_VIRTUAL and ITIMER_PROF, every 10 ms of
// the program's own time, each taken twice while it spins; a timerfd every 50 ms,
// read three times.

#include <sys/time.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <ctime>

namespace {

volatile sig_atomic_t ticks = 0;

void on_tick(int) { ticks = ticks + 1; }

void install(int sig)
{
    struct sigaction sa {};
    sa.sa_handler = on_tick;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

// Spins until its own CPU time has run the timer `which` twice.
void cpu_timer(int which, int sig)
{
    install(sig);
    ticks = 0;
    itimerval every{{0, 10000}, {0, 10000}}, off{};
    setitimer(which, &every, nullptr);
    while (ticks < 2) {
    }
    setitimer(which, &off, nullptr);
}

}  // namespace

int main()
{
    install(SIGUSR1);
    sigset_t usr1, waiting;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, &waiting);
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGUSR1;
    timer_t timer;
    if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0)
        return 2;
    itimerspec every{{0, 50000000}, {0, 50000000}}, off{};
    timer_settime(timer, 0, &every, nullptr);
    while (ticks < 3)
        sigsuspend(&waiting);
    timer_settime(timer, 0, &off, nullptr);
    timer_delete(timer);
    sigprocmask(SIG_UNBLOCK, &usr1, nullptr);

    cpu_timer(ITIMER_VIRTUAL, SIGVTALRM);
    cpu_timer(ITIMER_PROF, SIGPROF);

    int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (fd == -1)
        return 2;
    timerfd_settime(fd, 0, &every, nullptr);
    for (int k = 0; k < 3; ++k) {
        uint64_t expiries = 0;
        if (read(fd, &expiries, sizeof expiries) != sizeof expiries)
            return 2;
    }
    close(fd);
    return 0;
}
