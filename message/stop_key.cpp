#include "stop_key.h"

#include <curses.h>
#include <fcntl.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "screen_session.h"

namespace {

// Sets or clears O_ASYNC on standard input; false, reported, if that failed.
bool set_async(bool on)
{
    int flags = fcntl(0, F_GETFL);
    if (flags == -1 || fcntl(0, F_SETFL, on ? flags | O_ASYNC : flags & ~O_ASYNC) == -1) {
        std::perror("fcntl");
        return false;
    }
    return true;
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
    // be signalled for its own input.
    int flags = fcntl(0, F_GETFL);
    bool async_was_on = flags != -1 && (flags & O_ASYNC) && set_async(false);

    stop_here();

    if (async_was_on && set_async(true))
        raise(SIGIO);  // keys typed before the resume raised none
    // refresh after endwin sets curses' modes again; clearok has it draw
    // every cell, over whatever the shell left on the screen.
    clearok(curscr, TRUE);
    refresh();
    errno = saved_errno;
}
