#include "requests.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "blocking.h"
#include "failure_notes.h"
#include "screen_session.h"

namespace {

volatile sig_atomic_t stops = 0;

sigset_t end_requests();
sigset_t outside_requests();
void catch_signal(int sig, void (*handler)(int));
void on_end_request(int signum);
void on_stop_key(int signum);
void on_continue(int signum);
void end_by_signal(int sig);
int stop_and_resume_screen();
void stop_by(int sig);
int wait_for_foreground();
bool terminal_settable();
bool ignored_from_start(int sig);

}  // namespace

// Left to curses, these would get handlers of its own at initscr that end or
// restart curses from inside whatever curses call the signal landed in; left
// at their default, a hang-up, the quit key or SIGUSR1 would end the program
// with the terminal in curses' modes, and a continue after SIGSTOP would leave
// it drawing in the shell's. The handlers here do the whole job themselves.
void catch_outside_requests()
{
    sigset_t ends = end_requests();
    for (int sig = 1; sig < NSIG; ++sig)
        if (sigismember(&ends, sig) == 1)
            catch_signal(sig, on_end_request);
    catch_signal(SIGTSTP, on_stop_key);
    catch_signal(SIGCONT, on_continue);
}

// Unblocked only where the main flow waits outside any curses call (ballbox's
// getchar, the message programs' ppoll), and blocked around every other
// curses call: so none of these handlers lands inside a curses call, and
// neither a tick nor a key's handler comes in while curses ends or starts
// again. The resize's handler only records it, and calls no curses.
sigset_t signals_calling_curses()
{
    sigset_t set = outside_requests();
    sigaddset(&set, SIGALRM);
    sigaddset(&set, SIGIO);
    return set;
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

namespace {

sigset_t outside_requests()
{
    sigset_t set = end_requests();
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGCONT);
    return set;
}

// Each handler runs with the signals calling curses blocked; a key read it
// interrupts goes on afterwards.
void catch_signal(int sig, void (*handler)(int))
{
    if (ignored_from_start(sig))
        return;
    struct sigaction act {};
    act.sa_handler = handler;
    act.sa_mask = signals_calling_curses();
    act.sa_flags = SA_RESTART;
    sigaction(sig, &act, nullptr);
}

// A signal ignored when the program started (nohup, a background job, a shell
// without job control) stays ignored.
bool ignored_from_start(int sig)
{
    struct sigaction now {};
    return sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

// A request to end: the timer stopped, the terminal given back and the
// failures noted written, then the end by the signal, as if it had never been
// caught.
void on_end_request(int signum)
{
    if (terminal_settable())
        end_animation();
    else
        end_animation_from_background();
    report_failures();
    end_by_signal(signum);
}

// The stop key: the terminal given back for the shell, the process stopped as
// the key's default would, and once continued in the foreground the terminal
// taken again, the whole screen drawn anew.
void on_stop_key(int signum)
{
    (void)signum;
    int request = stop_and_resume_screen();
    // A request to end sent while stopped (kill %1 sends SIGTERM, then
    // SIGCONT) ends it, the terminal left as the shell has it.
    if (request != 0)
        on_end_request(request);
}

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
    int request = wait_for_foreground();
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

// --- every signal that would end the program ---------------------------------

// Each catchable signal whose default action ends the program, but those
// that tell of a fault of its own (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
// SIGTRAP: its state cannot be trusted to end curses, and they are the
// debugger's and the sanitizers') and the tick's SIGALRM, whose handler is in
// place before the timer is armed. SIGIO is among them until a program that
// takes its keys by it installs its own handler.
sigset_t end_requests()
{
    sigset_t set = signal_set({SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGTERM, SIGSTKFLT, SIGXCPU,
                               SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS});
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        sigaddset(&set, sig);
    return set;
}

// --- a request to end that came while stopped --------------------------------

// The lowest-numbered waiting, as the system would deliver them; only a
// signal still answered by on_end_request (SIGIO that carries keys is none).
int waiting_request()
{
    sigset_t waiting;
    if (sigpending(&waiting) != 0)
        return 0;
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction now {};
        if (sigismember(&waiting, sig) == 1 && sigaction(sig, nullptr, &now) == 0 &&
            now.sa_handler == on_end_request)
            return sig;
    }
    return 0;
}

// --- a request to end while the shell has the terminal -----------------------

// The shell's kill %1 after a stop from outside (SIGSTOP): the shell has set
// its own modes on the terminal. Setting them back from the background would
// stop the program (SIGTTOU) instead of ending it, and then set them under
// the shell; only where the terminal can be set from there (SIGTTOU ignored:
// the program took the terminal in the background) is it given back whole.
bool terminal_settable()
{
    return in_foreground() || ignored_from_start(SIGTTOU);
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

// With SIGCONT blocked, once continued: stopped again while another process
// group has the terminal, until the shell's fg; 0 then, or a request to end
// sent meanwhile, still blocked. The continue that woke it is taken, so that
// on_continue does not take the terminal a second time.
int wait_for_foreground()
{
    int request = 0;
    while ((request = waiting_request()) == 0 && !in_foreground() && stop_again_in_background()) {
    }
    take_continue();
    return request;
}

// --- a stop from outside -----------------------------------------------------

// A continue that the stop key did not cause. SIGSTOP (or SIGTTIN or SIGTTOU
// sent by kill) cannot be caught: the program stopped with the terminal in
// curses' modes and screen, and the shell that saw it stop has since set its
// own modes and written its lines there. Its continue is the first the
// program hears of it: in the foreground the terminal is taken again as after
// the stop key; in the background it stops again until fg.
void on_continue(int signum)
{
    (void)signum;
    int saved_errno = errno;
    // A hang-up comes with a SIGCONT of its own: the terminal is gone, and
    // its end of input ends the program.
    if (!terminal_hung_up()) {
        stops = stops + 1;
        int request = wait_for_foreground();
        if (request != 0)
            on_end_request(request);
        retake_screen();
    }
    errno = saved_errno;
}

}  // namespace
