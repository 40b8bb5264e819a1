// marquee_queued: "hello" slides along row 10 on a timer tick; keys come
// through one queued one-byte read of standard input, always with the same
// request block, whose completion raises SIGIO: the handler finishes it, acts
// on its byte (the blank reverses, "+" and "-" change the period by 10 ms, ^L
// redraws the screen, "Q" quits) and queues the next. The main flow only waits.

#include <aio.h>
#include <curses.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>

#include "blocking.h"
#include "failure_notes.h"
#include "requests.h"
#include "screen_session.h"
#include "set_ticker.h"
#include "slide.h"

volatile std::int32_t delay = 200;  // tick period in milliseconds
volatile std::int32_t done = 0;     // 1 once the quit key (or the end of input) was read
struct aiocb kbcbuf;                // the request block of every read

void setup_aio_buffer();
void on_input(int signum);

namespace {

volatile sig_atomic_t read_queued = 0;  // kbcbuf carries a read whose result is not yet taken

void queue_read();
void finish_read(int error);
void act_on_key(signed char key);

// For the defences below.
volatile sig_atomic_t stops_when_queued = 0;
volatile sig_atomic_t failures_in_a_row = 0;
volatile sig_atomic_t seen_finished = 0;
bool take_refusal_in_background(int error);
void read_failed(int error);
void look_after_read();
void sigio_without_completion();

}  // namespace

int main()
{
    // The handlers run only inside the wait below, never in main's curses calls.
    sigset_t waiting_mask = start_slide_screen();

    // The handler first: SIGIO's default action would end us.
    if (signal(SIGIO, on_input) == SIG_ERR)
        fail_screen("signal(SIGIO)");
    setup_aio_buffer();
    queue_read();
    if (signal(SIGALRM, on_alarm) == SIG_ERR)
        fail_screen("signal(SIGALRM)");  // the first tick would end us
    set_ticker(delay);  // not looked at: without a tick "hello" stays, the keys still act

    mvaddstr(row, col, message);

    // The one wait, each handler ending it, until one has set done; a second
    // at most, for the look after the read (below).
    static const struct timespec look_again = {1, 0};
    while (!done) {
        if (wait_unblocked(nullptr, 0, &look_again, &waiting_mask) == -1)
            break;  // the failure noted
        look_after_read();
    }

    end_animation();
    return report_failures();
}

// Fills kbcbuf: one byte from descriptor 0, completion announced by SIGIO.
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

// The SIGIO handler: finishes the completed read and queues the next.
void on_input(int signum)
{
    (void)signum;
    int saved_errno = errno;
    // No tick's drawing, nor a request from outside, inside aio_read or a report.
    sigset_t before = block_signals(signals_calling_curses());

    // With no read queued there is nothing to finish; the main flow queues
    // one at its next wake.
    if (read_queued) {
        int error = aio_error(&kbcbuf);
        if (error == EINPROGRESS)
            sigio_without_completion();
        else
            finish_read(error == -1 ? errno : error);  // aio_error sets errno only for its own failure
    }
    restore_mask(before);
    errno = saved_errno;
}

namespace {

// Queues the next read with kbcbuf. A read that cannot be queued is a failed
// read (below), queued again at the next wake of the main flow.
void queue_read()
{
    stops_when_queued = times_stopped();  // for a refusal in the background (below)
    if (aio_read(&kbcbuf) == 0)
        read_queued = 1;
    else
        read_failed(errno);
}

// Takes the result of the finished read in kbcbuf, acts on its byte and
// queues the next read with the same block.
void finish_read(int error)
{
    read_queued = 0;
    seen_finished = 0;  // for the main flow's look (below)
    if (take_refusal_in_background(error))
        return;  // no failure (below)

    if (error != 0) {
        read_failed(error);
    } else if (aio_return(&kbcbuf) == 1) {
        failures_in_a_row = 0;  // a byte between failures: no give-up (below)
        // A terminal or a pipe ignores it; a file would give its first byte again.
        kbcbuf.aio_offset = kbcbuf.aio_offset + 1;
        act_on_key(*static_cast<const volatile signed char*>(kbcbuf.aio_buf));
    } else {
        done = 1;  // 0 bytes in cbreak mode: the end of input, and of every read after
    }

    // None once ending (the quit key, the end of input, the give-up): it would
    // take a byte that is the shell's, what follows "Q" in a paste.
    if (!done)
        queue_read();
}

// The byte's effect; ^L redraws with the handlers blocked, as on_input has them.
void act_on_key(signed char key)
{
    if (key == 'Q' || key == -1) {
        done = 1;
    } else if (key == ' ') {
        dir = -dir;
    } else if (key == redraw_key) {
        redraw_screen();
    } else if (key == '+') {
        delay = delay + 10;
        set_ticker(delay);  // not looked at: refused below 0, the timer stopped there
    } else if (key == '-') {
        // 0 stops the timer (every period a multiple of 10); below 0 it is refused.
        delay = delay - 10;
        set_ticker(delay);
    }
}

// --- a read refused while the program is not in the foreground ---------------

// A job continued in the background (bg) has its read refused by the
// terminal (EIO), or cut short (EINTR). Its input is not lost, only not yet
// its own: no failure, not told, not counted. Refused while in the
// background, the read may be seen failed only after the shell's fg: a stop
// since it was queued tells. True for such a read, queued again at once in
// the foreground, or else by the main flow's look once it is there.
bool take_refusal_in_background(int error)
{
    bool refused = (error == EIO || error == EINTR) &&
                   (!in_foreground() || times_stopped() != stops_when_queued);
    if (refused && in_foreground() && !done)
        queue_read();
    return refused;
}

// --- when a read fails -------------------------------------------------------

// Reads that fail one after another without a byte between them: the input
// is taken as lost, instead of queueing failing reads without end.
constexpr int failures_to_give_up = 3;
constexpr char given_up_label[] = "reading failed 3 times in a row";
static_assert(failures_to_give_up == 3, "the label tells the count");

// Told at once, and counted toward the give-up; given up, the program ends
// with status 1, the reason told again once the terminal is given back.
void read_failed(int error)
{
    // The window closed: the read under way fails, and every one after it.
    if (terminal_hung_up()) {
        done = 1;
        return;
    }
    errno = error;
    show_failure("reading failed");
    failures_in_a_row = failures_in_a_row + 1;
    if (failures_in_a_row >= failures_to_give_up) {
        errno = error;  // the failure's own reason, whatever the report's drawing left in errno
        note_failure(given_up_label);
        done = 1;
    }
}

// --- a SIGIO that no completion sent -----------------------------------------

// kill -IO, say: told as the failed read it looks like, and the read under
// way left alone, its block still the platform's.
void sigio_without_completion()
{
    errno = EINPROGRESS;
    show_failure("reading failed");
}

// --- when no SIGIO comes -----------------------------------------------------

// The main flow's care of the read, at each wake, with the handlers blocked:
// it queues a read that could not be queued before (in the foreground: from
// the background it would be refused), and finishes a read whose completion
// sent no SIGIO. A read's SIGIO comes a moment after it finishes, so a
// finished read seen at one look is left to its SIGIO; only when the next look
// finds it still not finished by one is it finished here.
void look_after_read()
{
    if (done)
        return;
    if (!read_queued) {
        if (in_foreground())
            queue_read();
        return;
    }
    int error = aio_error(&kbcbuf);
    if (error == EINPROGRESS)
        return;
    if (seen_finished)
        finish_read(error == -1 ? errno : error);
    else
        seen_finished = 1;
}

}  // namespace
