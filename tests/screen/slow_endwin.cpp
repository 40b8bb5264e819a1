// LD_PRELOAD shim: curses' endwin returns only half a second after it has
// given the terminal back, so that anything the program still draws after
// ending curses (a tick left running) shows on the terminal.
#include <dlfcn.h>

#include <cerrno>
#include <ctime>

extern "C" int endwin()
{
    using real_endwin = int (*)();
    int result = reinterpret_cast<real_endwin>(dlsym(RTLD_NEXT, "endwin"))();
    int saved_errno = errno;
    struct timespec until {};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_nsec += 500'000'000;
    if (until.tv_nsec >= 1'000'000'000) {
        until.tv_sec += 1;
        until.tv_nsec -= 1'000'000'000;
    }
    // Signals that come meanwhile run their handlers and the wait goes on.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    errno = saved_errno;
    return result;
}
