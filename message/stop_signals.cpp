#include "stop_signals.h"

#include <initializer_list>

volatile sig_atomic_t stop_signal = 0;

void on_terminate(int signum)
{
    stop_signal = signum;
}

void catch_stop_signals()
{
    for (int sig : {SIGTERM, SIGINT, SIGQUIT}) {
        struct sigaction now {};
        // Ignored from the start (nohup, a background job): stays ignored.
        if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN)
            continue;
        signal(sig, on_terminate);
    }
}

void end_by_stop_signal()
{
    int sig = stop_signal;
    if (sig == 0)
        return;
    signal(sig, SIG_DFL);
    raise(sig);
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, sig);
    sigprocmask(SIG_UNBLOCK, &held, nullptr);  // the raised signal ends us here
}
