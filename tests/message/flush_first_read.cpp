// LD_PRELOAD shim: the keys typed ahead are thrown away once, as another
// process's tcflush would throw them away (the stop, interrupt and quit keys
// no longer do: curses keeps them, noqiflush). Where, FLUSH_AT tells: "read"
// (the default) just before the first read of standard input; "look" just
// after the program's own first look (poll) that saw a key waiting there,
// so that curses' look, just before its read, finds none.
#include <dlfcn.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

bool flushed = false;

bool flush_at(const char* where)
{
    const char* at = std::getenv("FLUSH_AT");
    return std::strcmp(at != nullptr ? at : "read", where) == 0;
}

void flush_once()
{
    if (!flushed) {
        flushed = true;
        tcflush(0, TCIFLUSH);
    }
}

bool called_by_the_program(void* from)
{
    Dl_info info {};
    return dladdr(from, &info) != 0 && info.dli_fname != nullptr && std::strstr(info.dli_fname, ".so") == nullptr;
}

bool key_seen(const struct pollfd* fds, nfds_t n, int ready)
{
    for (nfds_t i = 0; ready > 0 && i < n; ++i)
        if (fds[i].fd == 0 && (fds[i].revents & POLLIN))
            return true;
    return false;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t count)
{
    if (fd == 0 && flush_at("read"))
        flush_once();
    using real_read = ssize_t (*)(int, void*, size_t);
    return reinterpret_cast<real_read>(dlsym(RTLD_NEXT, "read"))(fd, buf, count);
}

extern "C" int poll(struct pollfd* fds, nfds_t n, int timeout)
{
    using real_poll = int (*)(struct pollfd*, nfds_t, int);
    int ready = reinterpret_cast<real_poll>(dlsym(RTLD_NEXT, "poll"))(fds, n, timeout);
    if (flush_at("look") && key_seen(fds, n, ready) && called_by_the_program(__builtin_return_address(0)))
        flush_once();
    return ready;
}
