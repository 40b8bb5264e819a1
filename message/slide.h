#pragma once
// The sliding message of the three message programs: its state, its step, the
// screen taken for it, and the main flow's one wait, in which the step runs.

#include <poll.h>

#include <csignal>
#include <cstdint>
#include <ctime>

// The message, and the eraser that blanks it, of the same length.
inline constexpr char message[] = "hello";
inline constexpr char eraser[] = "     ";
inline constexpr std::int32_t message_len = 5;

// Written by the step and, for dir, by the key handling; read by both.
extern volatile std::int32_t row;  // screen row of the message
extern volatile std::int32_t col;  // column of its first character
extern volatile std::int32_t dir;  // +1 right, -1 left

// The step, as SIGALRM's handler: marquee's move_msg writes a text after a
// refused cursor move all the same, wherever the cursor stands; on_alarm, the
// other two programs', only where the move succeeded.
void move_msg(int signum);
void on_alarm(int signum);

// Takes the screen: the signals calling curses blocked (requests.h), a resize
// and the requests from outside caught, curses started, the screen cleared.
// Returns the mask to wait with, the one from before.
sigset_t start_slide_screen();

// The one wait: ppoll with waiting_mask, the handlers running inside it. How
// many of fds are ready: 0 after a handler or the timeout (none: no end), -1
// when the wait itself failed, noted (failure_notes.h).
int wait_unblocked(struct pollfd* fds, nfds_t n, const struct timespec* timeout, const sigset_t* waiting_mask);
