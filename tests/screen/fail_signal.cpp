// LD_PRELOAD shim: installing a handler for the signal numbered in FAIL_SIGNAL
// through signal fails with EINVAL; others pass. The programs install the
// handlers that are made to fail (SIGALRM, SIGIO) with signal, and glibc's
// signal does not call sigaction through the PLT, so only signal is wrapped.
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
