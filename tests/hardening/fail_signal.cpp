// LD_PRELOAD shim: installing a handler for the signal numbered in FAIL_SIGNAL
// fails with EINVAL, through signal as through sigaction; others pass.
#include <dlfcn.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace {

bool fails(int sig)
{
    const char* which = std::getenv("FAIL_SIGNAL");
    return which && std::atoi(which) == sig;
}

}  // namespace

extern "C" sighandler_t signal(int sig, sighandler_t handler) noexcept
{
    if (fails(sig)) {
        errno = EINVAL;
        return SIG_ERR;
    }
    using real_signal = sighandler_t (*)(int, sighandler_t);
    return reinterpret_cast<real_signal>(dlsym(RTLD_NEXT, "signal"))(sig, handler);
}

extern "C" int sigaction(int sig, const struct sigaction* act, struct sigaction* old) noexcept
{
    if (act && fails(sig)) {
        errno = EINVAL;
        return -1;
    }
    using real_sigaction = int (*)(int, const struct sigaction*, struct sigaction*);
    return reinterpret_cast<real_sigaction>(dlsym(RTLD_NEXT, "sigaction"))(sig, act, old);
}
