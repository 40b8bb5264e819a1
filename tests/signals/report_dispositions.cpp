// LD_PRELOAD shim: at the first read of standard input, the handlers by then
// installed, reads back with sigaction how SIGINT and SIGQUIT are caught and
// writes it to the file DISPOSITIONS_FILE names, one line each:
//   signal caught sa_flags blocked...
// (caught 1 for a handler, 0 for SIG_DFL or SIG_IGN; blocked: the signals
// of sa_mask), all in decimal.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace {

void report()
{
    const char* path = std::getenv("DISPOSITIONS_FILE");
    if (path == nullptr)
        return;
    char text[512];
    int used = 0;
    for (int sig : {SIGINT, SIGQUIT}) {
        struct sigaction now {};
        if (sigaction(sig, nullptr, &now) == -1)
            return;
        bool caught = now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN;
        used += std::snprintf(text + used, sizeof text - used, "%d %d %d", sig, caught ? 1 : 0, now.sa_flags);
        for (int s = 1; s < NSIG; ++s)
            if (sigismember(&now.sa_mask, s) == 1)
                used += std::snprintf(text + used, sizeof text - used, " %d", s);
        used += std::snprintf(text + used, sizeof text - used, "\n");
    }
    int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd == -1)
        return;
    // One write: the test reads the file once it is not empty.
    (void)!write(fd, text, static_cast<size_t>(used));
    close(fd);
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t count)
{
    static bool reported = false;
    if (fd == 0 && !reported) {
        reported = true;
        report();
    }
    using real_read = ssize_t (*)(int, void*, size_t);
    return reinterpret_cast<real_read>(dlsym(RTLD_NEXT, "read"))(fd, buf, count);
}
