#include "aio_keys.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "set_ticker.h"
#include "slide.h"

volatile std::int32_t delay = 200;
volatile std::int32_t done = 0;
struct aiocb kbcbuf;

namespace {

// Reads that fail one after another without a byte between them: the input
// is taken as lost, instead of queueing failing reads without end.
constexpr int failures_to_give_up = 3;
int failures_in_a_row = 0;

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
    const volatile char* cp = static_cast<const volatile char*>(kbcbuf.aio_buf);

    int error = aio_error(&kbcbuf);
    if (error != 0) {
        if (error > 0)
            errno = error;  // aio_error gives the reason without setting errno
        perror("reading failed");
        if (error == EINPROGRESS) {
            // Not from the completion: the read is still under way and owns
            // the block; its own completion will bring the next SIGIO.
            errno = saved_errno;
            return;
        }
        failures_in_a_row = failures_in_a_row + 1;
        if (failures_in_a_row >= failures_to_give_up)
            done = 1;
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

    aio_read(&kbcbuf);
    errno = saved_errno;
}
