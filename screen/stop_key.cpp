#include "stop_key.h"

#include <curses.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "screen_session.h"

namespace {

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

// Stops the process by the stop key's own default action; returns once continued.
void stop_here()
{
    struct sigaction dfl {}, mine {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGTSTP, &dfl, &mine);
    raise(SIGTSTP);  // held: it stops us at the unblocking below
    sigset_t tstp, before;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, &before);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    sigaction(SIGTSTP, &mine, nullptr);
}

}  // namespace

void stop_and_resume_screen()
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

    stop_here();

    if (async_was_on) {
        const char* failed_call = set_async(true);
        if (failed_call != nullptr)
            end_without_key_signals(failed_call);
        raise(SIGIO);  // keys typed before the resume raised none
    }
    // refresh after endwin sets curses' modes again; clearok has it draw
    // every cell, over whatever the shell left on the screen.
    clearok(curscr, TRUE);
    refresh();
    errno = saved_errno;
}

bool ignored_from_start(int sig)
{
    struct sigaction now {};
    return sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}
