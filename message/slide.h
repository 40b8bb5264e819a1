#pragma once
// The sliding message the three message programs share: its state and the
// per-tick step, in the two variants that differ only in what a refused
// cursor move does to the write after it.

#include <cstdint>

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
