#include "requests.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "blocking.h"
#include "failure_notes.h"
#include "screen_session.h"

namespace {

volatile sig_atomic_t stops = 0;

void end_by_signal(int sig);
int stop_and_resume_screen();
void stop_by(int sig);
int waiting_request();
bool stop_again_in_background();

}  // namespace

sigset_t outside_requests()
{
    sigset_t set = signal_set(end_requests);
    sigaddset(&set, SIGTSTP);
    return set;
}

sigset_t curses_signals()
{
    sigset_t set = outside_requests();
    sigaddset(&set, SIGALRM);
    sigaddset(&set, SIGIO);
    return set;
}

void on_end_request(int signum)
{
    end_animation();
    end_by_signal(signum);
}

void on_stop_key(int signum)
{
    (void)signum;
    int request = stop_and_resume_screen();
    if (request != 0)
        on_end_request(request);  // sent while stopped: the terminal is the shell's already
}

namespace {

void catch_signal(int sig, void (*handler)(int))
{
    if (ignored_from_start(sig))
        return;
    struct sigaction act {};
    act.sa_handler = handler;
    act.sa_mask = curses_signals();
    act.sa_flags = SA_RESTART;
    sigaction(sig, &act, nullptr);
}

}  // namespace

void catch_outside_requests()
{
    for (int sig : end_requests)
        catch_signal(sig, on_end_request);
    catch_signal(SIGTSTP, on_stop_key);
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

namespace {

// Ends the process by sig's own default action, as if it had never been
// caught: the terminal is given back already.
void end_by_signal(int sig)
{
    signal(sig, SIG_DFL);
    raise(sig);
    unblock_signals({sig});  // the raised signal ends us here
}

// The stop itself: the terminal given back, stopped, and taken again once
// continued in the foreground; 0 then, or the request to end sent while
// stopped, still blocked.
int stop_and_resume_screen()
{
    int saved_errno = errno;
    end_screen();
    report_failures();  // what went wrong in restoring the terminal, on the shell's screen

    // SIGCONT blocked meanwhile: one waiting tells that a stop was continued.
    sigset_t before = block_signals({SIGCONT});
    stops = stops + 1;
    stop_by(SIGTSTP);
    int request = 0;
    while ((request = waiting_request()) == 0 && !in_foreground() && stop_again_in_background()) {
    }
    restore_mask(before);

    if (request == 0)
        resume_screen();
    errno = saved_errno;
    return request;
}

// Stops the process by sig's own default action (the stop key's, or the
// terminal's for output from the background); returns once continued.
void stop_by(int sig)
{
    struct sigaction dfl {}, mine {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, &mine);
    raise(sig);  // blocked: it stops us as it is unblocked below
    restore_mask(unblock_signals({sig}));
    sigaction(sig, &mine, nullptr);
}

// --- a request to end that came while stopped --------------------------------

int waiting_request()
{
    sigset_t waiting;
    if (sigpending(&waiting) != 0)
        return 0;
    for (int sig : end_requests)
        if (sigismember(&waiting, sig))
            return sig;
    return 0;
}

// --- continued in the background ---------------------------------------------

// With SIGCONT blocked: takes the one waiting; true if there was one.
bool take_continue()
{
    sigset_t cont = signal_set({SIGCONT});
    static const struct timespec now = {0, 0};
    return sigtimedwait(&cont, nullptr, &now) == SIGCONT;
}

// Stops again, quietly, as taking the terminal from the background would stop
// the program (SIGTTOU). False when it was not stopped: SIGTTOU ignored, or a
// process group whose shell is gone (orphaned), where the system discards the
// stop; the terminal is then taken as it is.
bool stop_again_in_background()
{
    if (ignored_from_start(SIGTTOU))
        return false;
    take_continue();
    stop_by(SIGTTOU);
    return take_continue();
}

}  // namespace
