// LD_PRELOAD shim: a setting of the terminal's modes fails with EIO while the
// curses call that FAIL_TCSETATTR names is under way: "cbreak" (the key mode
// set) or "endwin" (the modes given back). A count of tcsetattr calls would
// depend on how many settings initscr makes of its own.
#include <dlfcn.h>
#include <termios.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

const char* in_call = nullptr;

bool fails_now()
{
    const char* which = std::getenv("FAIL_TCSETATTR");
    return which != nullptr && in_call != nullptr && std::strcmp(which, in_call) == 0;
}

// Runs the real curses call name, its settings of the modes failing if chosen.
int wrapped(const char* name)
{
    using real_call = int (*)();
    in_call = name;
    int result = reinterpret_cast<real_call>(dlsym(RTLD_NEXT, name))();
    in_call = nullptr;
    return result;
}

}  // namespace

extern "C" int tcsetattr(int fd, int when, const struct termios* modes) noexcept
{
    if (fails_now()) {
        errno = EIO;
        return -1;
    }
    using real_tcsetattr = int (*)(int, int, const struct termios*);
    return reinterpret_cast<real_tcsetattr>(dlsym(RTLD_NEXT, "tcsetattr"))(fd, when, modes);
}

extern "C" int cbreak()
{
    return wrapped("cbreak");
}

extern "C" int endwin()
{
    return wrapped("endwin");
}
