#include "aio_keys.h"

#include <curses.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "failure_notes.h"
#include "drawing_holds.h"
#include "noted_requests.h"
#include "set_ticker.h"
#include "slide.h"
#include "stop_key.h"

volatile std::int32_t delay = 200;
volatile std::int32_t done = 0;
struct aiocb kbcbuf;

namespace {

// Reads that fail one after another without a byte between them: the input
// is taken as lost, instead of queueing failing reads without end.
constexpr int failures_to_give_up = 3;
constexpr char given_up_label[] = "reading failed 3 times in a row";
static_assert(failures_to_give_up == 3, "the label tells the count");
volatile sig_atomic_t failures_in_a_row = 0;
volatile sig_atomic_t given_up = 0;

// kbcbuf carries a read the platform has accepted and not yet given back.
volatile sig_atomic_t read_queued = 0;

// How many times the program had been stopped when that read was queued.
volatile sig_atomic_t stops_when_queued = 0;

// The main flow's last look found the queued read finished, and no SIGIO
// has taken it since: cleared whenever a read is taken.
volatile sig_atomic_t found_untaken = 0;

// True when standard error is the terminal curses draws on.
bool errors_on_screen()
{
    struct stat err {}, screen {};
    return isatty(STDERR_FILENO) && fstat(STDERR_FILENO, &err) == 0 &&
           fstat(STDOUT_FILENO, &screen) == 0 && err.st_rdev == screen.st_rdev;
}

// Reports a failed read as perror would. Written straight onto the screen
// curses draws, it would land inside the picture where the cursor stands and
// leave curses wrong about where its cursor is; there it is drawn by curses
// on the bottom row instead, over the last report, and shown at once.
void report_read_failure(int error)
{
    if (!errors_on_screen()) {
        errno = error;
        perror("reading failed");
        return;
    }
    char report[128];
    std::snprintf(report, sizeof report, "reading failed: %s", std::strerror(error));
    move(LINES - 1, 0);
    clrtoeol();
    // Kept off the bottom-right cell, past which the cursor cannot go.
    addnstr(report, COLS > 1 ? COLS - 1 : 0);
    refresh();
}

void read_failed(int error)
{
    report_read_failure(error);
    failures_in_a_row = failures_in_a_row + 1;
    // Given up, the program ends with status 1, the reason told again once
    // the terminal is given back.
    if (failures_in_a_row >= failures_to_give_up) {
        note_failure(given_up_label);
        given_up = 1;
        done = 1;
    }
}

// A read the terminal refused because the program was not in the foreground:
// a job continued in the background (bg) reads with EIO, or is cut short
// (EINTR). Its input is not lost, only not yet its own; refused while in the
// background, the read is seen failed even after the shell's fg.
bool refused_in_background(int error)
{
    return (error == EIO || error == EINTR) && (!in_foreground() || times_stopped() != stops_when_queued);
}

// Takes the result of the finished read in kbcbuf and queues the next.
void finish_read(int error)
{
    const volatile char* cp = static_cast<const volatile char*>(kbcbuf.aio_buf);
    read_queued = 0;
    found_untaken = 0;

    if (refused_in_background(error)) {
        // No failure: not told, not counted; queued again in the foreground.
        if (in_foreground())
            queue_read();
        return;
    }
    if (error != 0) {
        read_failed(error);
    } else if (aio_return(&kbcbuf) == 1) {
        failures_in_a_row = 0;
        // A terminal or a pipe ignores the offset; a file read at a fixed
        // offset would give its first byte again and again.
        kbcbuf.aio_offset = kbcbuf.aio_offset + 1;
        act_on_key(static_cast<signed char>(*cp));
    } else {
        // In cbreak mode a read of 0 bytes is an end of input, not a key:
        // every further read would end at once the same way.
        done = 1;
    }

    if (!given_up)
        queue_read();
}

// The main flow's care of the read, at each wake, with the handlers held: it
// queues a read that could not be queued before, and takes a finished read
// whose completion raised no SIGIO. A read's SIGIO comes a moment after it
// finishes, so a finished read found at one look is left to its SIGIO; only
// when the next look finds it still untaken is it taken here.
void look_after_read()
{
    if (done)
        return;
    if (!read_queued) {
        if (in_foreground())  // from the background it would be refused
            queue_read();
        return;
    }
    int error = aio_error(&kbcbuf);
    if (error == EINPROGRESS)
        return;
    if (found_untaken)
        finish_read(error == -1 ? errno : error);
    else
        found_untaken = 1;
}

}  // namespace

void setup_aio_buffer()
{
    static char input[1];

    kbcbuf.aio_fildes = 0;
    kbcbuf.aio_buf = input;
    kbcbuf.aio_nbytes = 1;
    kbcbuf.aio_offset = 0;
    kbcbuf.aio_sigevent.sigev_notify = SIGEV_SIGNAL;
    kbcbuf.aio_sigevent.sigev_signo = SIGIO;
}

void queue_read()
{
    stops_when_queued = times_stopped();
    if (aio_read(&kbcbuf) == 0)
        read_queued = 1;
    else
        read_failed(errno);
}

void act_on_key(signed char key)
{
    if (key == 'Q' || key == -1) {
        done = 1;
    } else if (key == ' ') {
        dir = -dir;
    } else if (key == '+') {
        delay = delay + 10;
        set_ticker(delay);
    } else if (key == '-') {
        delay = delay - 10;
        set_ticker(delay);
    }
}

void on_input(int signum)
{
    (void)signum;
    int saved_errno = errno;
    // A tick's drawing must not run inside aio_read or the report's drawing.
    sigset_t before;
    hold_signal(SIGALRM, &before);

    // With no read queued there is nothing to finish; the main flow queues
    // one at its next wake.
    if (read_queued) {
        int error = aio_error(&kbcbuf);
        if (error == EINPROGRESS) {
            // Not from the completion: the read is still under way and owns
            // the block; its own completion will bring the next SIGIO.
            report_read_failure(error);
        } else {
            // aio_error gives the reason without setting errno (but for
            // its own failure).
            finish_read(error == -1 ? errno : error);
        }
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = saved_errno;
}

bool wait_for_keys(const sigset_t* waiting_mask)
{
    take_stop_key();  // outside any curses call, the handlers held
    if (end_request)
        return true;  // sent while stopped: nothing more is drawn

    static const struct timespec look_again = {1, 0};
    if (ppoll(nullptr, 0, &look_again, waiting_mask) == -1 && errno != EINTR) {
        note_failure("ppoll");
        return false;
    }
    look_after_read();
    return true;
}
