// hidden_mask: a program of the timeline tests' own that lets a signal in by a call
// the tracer does not follow: with SIGINT blocked, it waits for an event that never
// comes in io_pgetevents, under a mask of its own that lets SIGINT in. An interrupt
// runs its handler there, while the mask the tracer followed still blocks SIGINT;
// then it waits again, for ever.

#include <linux/aio_abi.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace {

void on_interrupt(int) {}

}  // namespace

int main()
{
    aio_context_t context = 0;
    if (syscall(SYS_io_setup, 1, &context) != 0) {
        std::perror("io_setup");
        return 2;
    }
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigset_t interrupt, none;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigemptyset(&none);
    sigprocmask(SIG_BLOCK, &interrupt, nullptr);
    struct {
        const sigset_t* mask;
        size_t size;
    } waiting{&none, sizeof(unsigned long)};
    io_event event{};
    std::puts("ready");
    std::fflush(stdout);
    while (true)
        syscall(SYS_io_pgetevents, context, 1, 1, &event, nullptr, &waiting);
}
