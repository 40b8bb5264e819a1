// LD_PRELOAD shim: a setting of the terminal's modes fails with EIO, chosen by
// FAIL_TCSETATTR: a number n fails the n-th call of tcsetattr (counted from 1),
// "endwin" every call made by curses' endwin (the modes given back).
#include <dlfcn.h>
#include <termios.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

int calls = 0;
bool in_endwin = false;

bool fails_now()
{
    const char* which = std::getenv("FAIL_TCSETATTR");
    if (!which)
        return false;
    if (std::strcmp(which, "endwin") == 0)
        return in_endwin;
    return std::atoi(which) == calls;
}

}  // namespace

extern "C" int tcsetattr(int fd, int when, const struct termios* modes) noexcept
{
    ++calls;
    if (fails_now()) {
        errno = EIO;
        return -1;
    }
    using real_tcsetattr = int (*)(int, int, const struct termios*);
    return reinterpret_cast<real_tcsetattr>(dlsym(RTLD_NEXT, "tcsetattr"))(fd, when, modes);
}

extern "C" int endwin()
{
    using real_endwin = int (*)();
    in_endwin = true;
    int result = reinterpret_cast<real_endwin>(dlsym(RTLD_NEXT, "endwin"))();
    in_endwin = false;
    return result;
}
