#include "stop_key.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>

#include "screen_session.h"

namespace {

volatile sig_atomic_t stops = 0;

// Sets or clears O_ASYNC on standard input; the call that failed (errno its
// reason), or nullptr.
const char* set_async(bool on)
{
    int flags = fcntl(0, F_GETFL);
    if (flags == -1)
        return "fcntl(F_GETFL)";
    if (fcntl(0, F_SETFL, on ? flags | O_ASYNC : flags & ~O_ASYNC) == -1)
        return "fcntl(F_SETFL)";
    return nullptr;
}

// O_ASYNC cannot be put back on the resume: no key would ever come again,
// "Q" included. The terminal is still given back as at the stop (curses
// ended, O_ASYNC off); the owner is taken back too, and the program ends.
[[noreturn]] void end_without_key_signals(const char* failed_call)
{
    int failure = errno;
    fcntl(0, F_SETOWN, 0);
    errno = failure;
    std::perror(failed_call);
    std::exit(1);
}

// Stops the process by sig's own default action (the stop key's, or the
// terminal's for output from the background); returns once continued.
void stop_by(int sig)
{
    struct sigaction dfl {}, mine {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, &mine);
    raise(sig);  // held: it stops us at the unblocking below
    sigset_t one, before;
    sigemptyset(&one);
    sigaddset(&one, sig);
    sigprocmask(SIG_UNBLOCK, &one, &before);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    sigaction(sig, &mine, nullptr);
}

// A request to end that came while stopped, blocked meanwhile: the shell's
// kill sends SIGTERM and then SIGCONT to a stopped job. 0 if none waits.
int waiting_request()
{
    sigset_t waiting;
    if (sigpending(&waiting) != 0)
        return 0;
    for (int sig : {SIGTERM, SIGINT, SIGQUIT})
        if (sigismember(&waiting, sig))
            return sig;
    return 0;
}

// With SIGCONT blocked: takes the one waiting; true if there was one.
bool take_continue()
{
    sigset_t cont;
    sigemptyset(&cont);
    sigaddset(&cont, SIGCONT);
    static const struct timespec now = {0, 0};
    return sigtimedwait(&cont, nullptr, &now) == SIGCONT;
}

// Continued in the background (the shell's bg): stops again, quietly, as
// taking the terminal there would stop it (SIGTTOU). False when it was not
// stopped: SIGTTOU ignored, or a process group whose shell is gone
// (orphaned), where the system discards the stop; the terminal is then
// taken as it is.
bool stop_again_in_background()
{
    if (ignored_from_start(SIGTTOU))
        return false;
    take_continue();
    stop_by(SIGTTOU);
    return take_continue();
}

}  // namespace

int stop_and_resume_screen()
{
    int saved_errno = errno;
    end_screen();
    // The terminal's file status is shared with the shell, which must not
    // be signalled for its own input. Only signalling this program set up
    // (itself the owner) is its to take off and put back: O_ASYNC left on by
    // another, its owner gone, stays as found, and no SIGIO is raised here
    // for a program that has no handler for it (its default ends it).
    int flags = fcntl(0, F_GETFL);
    bool async_was_on = false;
    if (flags != -1 && (flags & O_ASYNC) && fcntl(0, F_GETOWN) == getpid()) {
        const char* failed_call = set_async(false);
        if (failed_call != nullptr) {
            std::perror(failed_call);
            note_give_back_failure();
        }
        async_was_on = failed_call == nullptr;
    }

    // SIGCONT blocked meanwhile: one waiting tells that a stop was continued.
    sigset_t cont, before;
    sigemptyset(&cont);
    sigaddset(&cont, SIGCONT);
    sigprocmask(SIG_BLOCK, &cont, &before);
    stops = stops + 1;
    stop_by(SIGTSTP);
    int request = 0;
    while ((request = waiting_request()) == 0 && !in_foreground() && stop_again_in_background()) {
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (request != 0) {
        errno = saved_errno;
        return request;  // the terminal stays as the shell has it
    }

    if (async_was_on) {
        const char* failed_call = set_async(true);
        if (failed_call != nullptr)
            end_without_key_signals(failed_call);
        raise(SIGIO);  // keys typed before the resume raised none
    }
    resume_screen();
    errno = saved_errno;
    return 0;
}

bool in_foreground()
{
    pid_t group = tcgetpgrp(STDOUT_FILENO);
    return group == -1 || group == getpgrp();
}

int times_stopped()
{
    return stops;
}

bool ignored_from_start(int sig)
{
    struct sigaction now {};
    return sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}
