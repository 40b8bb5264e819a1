// LD_PRELOAD shim: installing a handler for SIGIO with signal() fails with
// EINVAL; other signals, and SIG_DFL or SIG_IGN for SIGIO, pass.
#include <dlfcn.h>

#include <cerrno>
#include <csignal>

extern "C" sighandler_t signal(int sig, sighandler_t handler) noexcept
{
    if (sig == SIGIO && handler != SIG_DFL && handler != SIG_IGN) {
        errno = EINVAL;
        return SIG_ERR;
    }
    using real_signal = sighandler_t (*)(int, sighandler_t);
    auto real = reinterpret_cast<real_signal>(dlsym(RTLD_NEXT, "signal"));
    return real(sig, handler);
}
