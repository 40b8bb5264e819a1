#pragma once
// The sliding message the three message programs share: its state, the
// per-tick step, in the two variants that differ only in what a refused
// cursor move does to the write after it, and the main flow's one wait, in
// which the step runs.

#include <poll.h>

#include <csignal>
#include <cstdint>
#include <ctime>

// The message and the eraser that blanks it, of the same length.
inline constexpr char message[] = "hello";
inline constexpr char eraser[] = "     ";
inline constexpr std::int32_t message_len = 5;

// Written by the step and, for dir, by the key handling; read by both.
extern volatile std::int32_t row;  // screen row of the message
extern volatile std::int32_t col;  // column of its first character
extern volatile std::int32_t dir;  // +1 right, -1 left

// The SIGALRM handler of marquee: after a refused cursor move the text is
// written all the same, wherever the cursor stands.
void move_msg(int signum);

// The SIGALRM handler of marquee_sigio and marquee_queued: a text is written
// only where the cursor move succeeded.
void on_alarm(int signum);

// The screen taken for the slide, the signals calling curses (requests.h)
// blocked, a resize and the requests from outside caught, and the screen
// cleared. Returns the mask to wait with: the one from before.
sigset_t start_slide_screen();

// The main flow's one wait: ppoll with waiting_mask, the handlers running
// meanwhile, until one of fds is ready, a handler has run, or timeout (none:
// no end) has passed. Returns how many of fds are ready (0 after a handler
// or the timeout), or -1 when the wait itself failed, noted
// (failure_notes.h): a failed wait lets no signal in, neither key nor
// SIGTERM, so waiting again would spin for ever.
int wait_unblocked(struct pollfd* fds, nfds_t n, const struct timespec* timeout, const sigset_t* waiting_mask);
