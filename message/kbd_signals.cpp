#include "kbd_signals.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "blocking.h"
#include "failure_notes.h"
#include "requests.h"
#include "screen_session.h"
#include "slide.h"
#include "waiting.h"

volatile std::int32_t delay = 200;
volatile std::int32_t done = 0;

namespace {

// What enable_kbd_signals has set and disable_kbd_signals must undo.
bool owner_set = false;
bool async_set = false;
int flags_before = 0;  // the file status flags it found

bool input_ready();
bool keys_unsignalled = false;
bool input_raises_sigio();
void read_unsignalled_input(int ready, bool ticked, const sigset_t* waiting_mask);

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
    raise(SIGIO);  // input typed, or ended, before now raised no SIGIO of its own
    return true;
}

void on_input(int signum)
{
    (void)signum;
    int saved_errno = errno;
    // Neither a tick's drawing nor a request from outside may run inside getch.
    sigset_t before = block_signals(curses_signals());

    // Signals of one kind do not queue: the bytes of an arrow key or a paste
    // raise one SIGIO, so every key waiting is read, in order, up to "Q";
    // what follows "Q" stays for the shell. Looking first keeps a SIGIO with
    // nothing to read (not from a key) from reading ERR and quitting; getch
    // in no-delay mode (set by main) then reads only what is there.
    int keys = 0;
    while (!done && input_ready() && !(keys_unsignalled && keys > 0)) {
        int c = getch();
        if (c == KEY_RESIZE)
            continue;  // curses' note of a resize it took on a resume: no key
        // A key seen that is gone by curses' own look (thrown away
        // meanwhile) is no end of input.
        if (c == ERR && !input_ready())
            break;
        ++keys;
        if (c == 'Q' || c == ERR)
            done = 1;
        else if (c == ' ')
            dir = -dir;
        else if (c == redraw_key)
            redraw_screen();  // the ticks blocked, and main in no curses call
    }

    restore_mask(before);
    errno = saved_errno;
}

bool wait_for_signals(const sigset_t* waiting_mask)
{
    // The handlers run while it waits. No events asked: only a hang-up ends
    // the wait by the descriptor; waiting keys end it by their SIGIO.
    struct pollfd hang_up = {0, 0, 0};
    std::int32_t col_before = col;
    int ready = wait_unblocked(&hang_up, 1, nullptr, waiting_mask);
    if (ready == -1)
        return false;
    read_unsignalled_input(ready, col != col_before, waiting_mask);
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

namespace {

// True when a read of standard input would not wait: a key, or an end.
bool input_ready()
{
    struct pollfd input = {0, POLLIN, 0};
    return poll(&input, 1, 0) > 0;
}

// --- input that raises no SIGIO: a terminal that hung up, a file -------------

// Standard input is a file or a device that never raises SIGIO: its keys
// are read one a tick instead, as if typed in that rhythm.
bool input_raises_sigio()
{
    struct stat st {};
    if (fstat(0, &st) == -1)
        return true;  // as a terminal: the fcntl calls report what is wrong
    return isatty(0) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

// After a wait that a hang-up ended (ready), or one that a tick ended (ticked:
// every tick moves the message) with such a file: has on_input run as its own
// SIGIO would run it. A ppoll that returns because of the descriptor
// unblocks no waiting signal, so the SIGIO raised here, blocked, is unblocked
// by sigsuspend, which returns once it has run.
void read_unsignalled_input(int ready, bool ticked, const sigset_t* waiting_mask)
{
    if (ready > 0 || (keys_unsignalled && ticked)) {
        raise(SIGIO);
        sigsuspend(waiting_mask);
    }
}

}  // namespace
