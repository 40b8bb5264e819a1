#include "kbd_signals.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "failure_notes.h"
#include "drawing_holds.h"
#include "noted_requests.h"
#include "slide.h"

volatile std::int32_t delay = 200;
volatile std::int32_t done = 0;

namespace {

// What enable_kbd_signals has set and disable_kbd_signals must take back.
bool owner_set = false;
bool async_set = false;
int flags_before = 0;  // the file status flags it found

// Standard input is a file or a device that never raises SIGIO: its keys
// are fetched once a tick instead.
bool keys_unsignalled = false;

bool input_raises_sigio()
{
    struct stat st {};
    if (fstat(0, &st) == -1)
        return true;  // as a terminal: the fcntl calls report what is wrong
    return isatty(0) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

// Has on_input run as its own SIGIO would run it. A ppoll that returns
// because of the descriptor lets no waiting signal in, so the SIGIO raised
// here, held, is let in by sigsuspend, which returns once it has run.
void run_key_handler(const sigset_t* waiting_mask)
{
    raise(SIGIO);
    sigsuspend(waiting_mask);
}

// True when a read of standard input would not wait: a key, or an end.
bool input_ready()
{
    struct pollfd input = {0, POLLIN, 0};
    return poll(&input, 1, 0) > 0;
}

}  // namespace

bool enable_kbd_signals()
{
    keys_unsignalled = !input_raises_sigio();
    if (fcntl(0, F_SETOWN, getpid()) == -1) {
        note_failure("fcntl(F_SETOWN)");
        return false;
    }
    owner_set = true;
    int fd_flags = fcntl(0, F_GETFL);
    if (fd_flags == -1) {
        note_failure("fcntl(F_GETFL)");
        return false;
    }
    if (fcntl(0, F_SETFL, fd_flags | O_ASYNC) == -1) {
        note_failure("fcntl(F_SETFL)");
        return false;
    }
    flags_before = fd_flags;
    async_set = true;
    return true;
}

void disable_kbd_signals()
{
    if (async_set) {
        int fd_flags = fcntl(0, F_GETFL);
        if (fd_flags == -1) {
            note_failure("fcntl(F_GETFL)");
            fd_flags = flags_before;  // still take O_ASYNC off, from the flags it had
        }
        if (fcntl(0, F_SETFL, fd_flags & ~O_ASYNC) == -1)
            note_failure("fcntl(F_SETFL)");
        else
            async_set = false;
    }
    if (owner_set) {
        if (fcntl(0, F_SETOWN, 0) == -1)
            note_failure("fcntl(F_SETOWN)");
        else
            owner_set = false;
    }
}

void on_input(int signum)
{
    (void)signum;
    int saved_errno = errno;
    // A tick's drawing must not run inside getch.
    sigset_t before;
    hold_signal(SIGALRM, &before);

    // Signals of one kind do not queue: the bytes of an arrow key or a paste
    // raise one SIGIO, so every key waiting is taken, in order, up to "Q";
    // what follows "Q" stays for the shell. A file's keys come one a tick, as
    // if typed in that rhythm. Looking first keeps a SIGIO with nothing to
    // read (not from a key) from reading ERR and quitting.
    int taken = 0;
    while (!done && input_ready() && !(keys_unsignalled && taken > 0)) {
        int c = getch();
        if (c == KEY_RESIZE)
            continue;  // curses' note of a resize taken on a resume: no key
        // A key seen that is gone by the read (the stop, interrupt and quit
        // keys keep typed-ahead keys, but were one thrown away all the same,
        // their signal cut the read short) is no end of input.
        if (c == ERR && !input_ready())
            break;
        ++taken;
        if (c == 'Q' || c == ERR)
            done = 1;
        else if (c == ' ')
            dir = -dir;
    }

    sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = saved_errno;
}

// The main flow's wait: the handlers are let in while it lasts, and it ends
// once one of them has run. Two kinds of input raise no SIGIO and are handed
// to on_input here: a terminal that has hung up, which the wait watches for,
// and a file, whose next key is taken after each tick.
bool wait_for_signals(const sigset_t* waiting_mask)
{
    take_stop_key();  // outside any curses call, the handlers held
    if (end_request)
        return true;  // sent while stopped: nothing more is drawn

    // No events asked: only a hang-up ends the wait this way; waiting keys
    // end it by their SIGIO.
    struct pollfd hang_up = {0, 0, 0};
    std::int32_t col_before = col;
    int ready = ppoll(&hang_up, 1, nullptr, waiting_mask);
    if (ready == -1 && errno != EINTR) {
        // A failed wait lets no signal in, neither key nor SIGTERM: going
        // round again would spin for ever.
        note_failure("ppoll");
        return false;
    }
    bool hung_up = ready > 0;
    bool ticked = col != col_before;  // every tick moves the message
    if (hung_up || (keys_unsignalled && ticked))
        run_key_handler(waiting_mask);
    return true;
}
