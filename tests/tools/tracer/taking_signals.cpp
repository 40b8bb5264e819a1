// taking_signals: a program of the timeline tests' own that takes signals without a
// delivery, as a learner's may: with SIGINT and SIGUSR1 blocked, it raises SIGUSR1
// and takes it with sigwait; says "ready" and takes the interrupt key's SIGINT with
// sigwaitinfo; waits 20 ms in sigtimedwait for nothing, then raises SIGUSR1 and
// takes it with sigtimedwait; raises it once more and takes it by reading a signalfd.

#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace {

void say(const char* text)
{
    (void)!write(1, text, std::strlen(text));
}

}  // namespace

int main()
{
    sigset_t taken;
    sigemptyset(&taken);
    sigaddset(&taken, SIGINT);
    sigaddset(&taken, SIGUSR1);
    sigprocmask(SIG_BLOCK, &taken, nullptr);
    raise(SIGUSR1);
    int sig = 0;
    if (sigwait(&taken, &sig) != 0 || sig != SIGUSR1)
        return 2;
    say("ready\n");
    siginfo_t info{};
    if (sigwaitinfo(&taken, &info) != SIGINT)
        return 2;
    const timespec briefly{0, 20000000};
    if (sigtimedwait(&taken, &info, &briefly) != -1)
        return 2;
    raise(SIGUSR1);
    if (sigtimedwait(&taken, &info, &briefly) != SIGUSR1)
        return 2;
    int fd = signalfd(-1, &taken, SFD_CLOEXEC);
    raise(SIGUSR1);
    signalfd_siginfo got{};
    if (fd == -1 || read(fd, &got, sizeof got) != sizeof got || got.ssi_signo != SIGUSR1)
        return 2;
    say("done\n");
    return 0;
}
