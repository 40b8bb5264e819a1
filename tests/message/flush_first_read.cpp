// LD_PRELOAD shim: the first read of standard input finds the keys typed
// ahead thrown away just before it, as the stop and interrupt keys make the
// terminal do.
#include <dlfcn.h>
#include <termios.h>
#include <unistd.h>

extern "C" ssize_t read(int fd, void* buf, size_t count)
{
    static bool flushed = false;
    if (fd == 0 && !flushed) {
        flushed = true;
        tcflush(0, TCIFLUSH);
    }
    using real_read = ssize_t (*)(int, void*, size_t);
    return reinterpret_cast<real_read>(dlsym(RTLD_NEXT, "read"))(fd, buf, count);
}
