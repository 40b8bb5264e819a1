// marquee_sigio: "hello" slides along row 10 on a timer tick; the terminal
// raises SIGIO when keys arrive and the handler reads every key waiting: the
// blank reverses, ^L redraws the screen, "Q" quits. The main flow only waits.

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>

#include "blocking.h"
#include "failure_notes.h"
#include "requests.h"
#include "screen_session.h"
#include "set_ticker.h"
#include "slide.h"

volatile std::int32_t delay = 200;  // tick period in milliseconds
volatile std::int32_t done = 0;     // 1 once the quit key (or the end of input) was read

bool enable_kbd_signals();
void on_input(int signum);

namespace {

bool input_ready();

// For the defences below: what enable_kbd_signals has set, for
// disable_kbd_signals to undo, and standard input that raises no SIGIO.
bool owner_set = false;
bool async_set = false;
int flags_before = 0;  // the file status flags it found
bool keys_unsignalled = false;
void disable_kbd_signals();
bool input_raises_sigio();
void read_unsignalled_input(int ready, const sigset_t* waiting_mask);

}  // namespace

int main()
{
    // The handlers run only inside the wait below, never in main's curses calls.
    sigset_t waiting_mask = start_slide_screen();
    nodelay(stdscr, TRUE);  // on_input reads only what is already there

    // The handler first: SIGIO's default action would end us.
    if (signal(SIGIO, on_input) == SIG_ERR)
        fail_screen("signal(SIGIO)");
    // Undone whenever the terminal is given back (at the end, at the stop
    // key), redone when it is taken again.
    also_give_back(disable_kbd_signals, enable_kbd_signals);
    if (!enable_kbd_signals())
        end_after_failures();
    if (signal(SIGALRM, on_alarm) == SIG_ERR)
        fail_screen("signal(SIGALRM)");  // the first tick would end us
    set_ticker(delay);  // not looked at: without a tick "hello" stays, the keys still act

    move(row, col);
    addstr(message);

    // The one wait, each handler ending it, until one has set done. No events
    // asked: keys end it by their SIGIO, and only a hang-up by the descriptor.
    struct pollfd hang_up = {0, 0, 0};
    while (!done) {
        int ready = wait_unblocked(&hang_up, 1, nullptr, &waiting_mask);
        if (ready == -1)
            break;  // the failure noted
        read_unsignalled_input(ready, &waiting_mask);
    }

    end_animation();
    return report_failures();
}

// Makes standard input send SIGIO to this process when input arrives, and
// raises one for what arrived before. A step that fails is noted and the rest
// left undone, so a failed owner never leaves the terminal signalling its
// whole foreground group; false then.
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

// The SIGIO handler: reads and handles the keys waiting, up to "Q".
void on_input(int signum)
{
    (void)signum;
    int saved_errno = errno;
    // Neither a tick's drawing nor a request from outside may run inside getch.
    sigset_t before = block_signals(signals_calling_curses());

    // Signals of one kind do not queue: the bytes of an arrow key or a paste
    // raise one SIGIO, so every key waiting is read, in order, up to "Q";
    // what follows "Q" stays for the shell. Looking first keeps a SIGIO with
    // nothing to read (not from a key) from reading ERR and quitting; getch
    // in no-delay mode (set by main) then reads only what is there.
    while (!done && input_ready()) {
        int c = getch();
        if (c == KEY_RESIZE)
            continue;  // curses' note of a resize it took on a resume: no key
        // A key seen that is gone by curses' own look (thrown away
        // meanwhile) is no end of input.
        if (c == ERR && !input_ready())
            break;
        if (c == 'Q' || c == ERR)
            done = 1;
        else if (c == ' ')
            dir = -dir;
        else if (c == redraw_key)
            redraw_screen();  // the ticks blocked, and main in no curses call
        if (keys_unsignalled)
            break;  // a file: one key a tick (below)
    }

    restore_mask(before);
    errno = saved_errno;
}

namespace {

// True when a read of standard input would not wait: a key, or an end.
bool input_ready()
{
    struct pollfd input = {0, POLLIN, 0};
    return poll(&input, 1, 0) > 0;
}

// --- standard input's file status, given back --------------------------------

// Undoes what enable_kbd_signals set: standard input's file status is shared
// with the process that started this one. A step that fails is noted.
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

// --- input that raises no SIGIO: a terminal that hung up, a file -------------

// Where the main flow's last look found the message: each tick moves it.
std::int32_t col_seen = 0;

// False for a file, or a device other than a terminal, a pipe or a socket: it
// never raises SIGIO, and its keys are read one a tick instead, as if typed
// in that rhythm.
bool input_raises_sigio()
{
    struct stat st {};
    if (fstat(0, &st) == -1)
        return true;  // as a terminal: the fcntl calls report what is wrong
    return isatty(0) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

// After a wait that a hang-up ended (ready), or one that a tick ended with
// such a file: has on_input run as its own SIGIO would run it. A ppoll that
// returns because of the descriptor unblocks no waiting signal, so the SIGIO
// raised here, blocked, is unblocked by sigsuspend, which returns once it has
// run.
void read_unsignalled_input(int ready, const sigset_t* waiting_mask)
{
    bool ticked = col != col_seen;
    if (ready > 0 || (keys_unsignalled && ticked)) {
        raise(SIGIO);
        sigsuspend(waiting_mask);
    }
    col_seen = col;
}

}  // namespace
