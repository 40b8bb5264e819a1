// LD_PRELOAD shim: when the program's own poll or ppoll (not curses' inside
// getch) has found a key waiting on standard input, it returns only
// LATE_KEY_READ_MS milliseconds later (1500 by default), asleep in
// clock_nanosleep meanwhile. A key the terminal throws away in that time
// (the stop key flushes typed-ahead input) is then gone when the program
// reads the key it saw. With LATE_KEY_READ_BY=curses it is curses' own poll
// that is held back, the one just before its read of the key.
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

bool called_by_the_program(void* from)
{
    Dl_info info {};
    return dladdr(from, &info) != 0 && info.dli_fname != nullptr && std::strstr(info.dli_fname, ".so") == nullptr;
}

bool called_by_curses(void* from)
{
    Dl_info info {};
    // Its wait for input lives in the terminal-info library.
    return dladdr(from, &info) != 0 && info.dli_fname != nullptr &&
           (std::strstr(info.dli_fname, "curses") != nullptr || std::strstr(info.dli_fname, "tinfo") != nullptr);
}

// Whether the poll called from there is one to hold back.
bool to_hold(void* from)
{
    const char* by = std::getenv("LATE_KEY_READ_BY");
    if (by != nullptr && std::strcmp(by, "curses") == 0)
        return called_by_curses(from);
    return called_by_the_program(from);
}

bool key_seen(const struct pollfd* fds, nfds_t n, int ready)
{
    if (ready <= 0)
        return false;
    for (nfds_t i = 0; i < n; ++i)
        if (fds[i].fd == 0 && (fds[i].revents & POLLIN))
            return true;
    return false;
}

void hold_back()
{
    int saved_errno = errno;
    const char* ms = std::getenv("LATE_KEY_READ_MS");
    long delay = ms != nullptr ? std::atol(ms) : 1500;
    struct timespec until {};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += delay / 1000;
    until.tv_nsec += (delay % 1000) * 1'000'000;
    if (until.tv_nsec >= 1'000'000'000) {
        until.tv_sec += 1;
        until.tv_nsec -= 1'000'000'000;
    }
    // Signals that come meanwhile run their handlers and the wait goes on.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    errno = saved_errno;
}

}  // namespace

extern "C" int poll(struct pollfd* fds, nfds_t n, int timeout)
{
    using real_poll = int (*)(struct pollfd*, nfds_t, int);
    int ready = reinterpret_cast<real_poll>(dlsym(RTLD_NEXT, "poll"))(fds, n, timeout);
    if (key_seen(fds, n, ready) && to_hold(__builtin_return_address(0)))
        hold_back();
    return ready;
}

extern "C" int ppoll(struct pollfd* fds, nfds_t n, const struct timespec* timeout, const sigset_t* mask)
{
    using real_ppoll = int (*)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*);
    int ready = reinterpret_cast<real_ppoll>(dlsym(RTLD_NEXT, "ppoll"))(fds, n, timeout, mask);
    if (key_seen(fds, n, ready) && to_hold(__builtin_return_address(0)))
        hold_back();
    return ready;
}
