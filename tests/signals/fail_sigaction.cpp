// LD_PRELOAD shim: sigaction for SIGINT fails with EINVAL; other signals pass.
#include <dlfcn.h>

#include <cerrno>
#include <csignal>

extern "C" int sigaction(int sig, const struct sigaction* act, struct sigaction* old) noexcept
{
    if (sig == SIGINT) {
        errno = EINVAL;
        return -1;
    }
    using real_sigaction = int (*)(int, const struct sigaction*, struct sigaction*);
    auto real = reinterpret_cast<real_sigaction>(dlsym(RTLD_NEXT, "sigaction"));
    return real(sig, act, old);
}
