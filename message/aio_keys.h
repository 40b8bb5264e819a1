#pragma once
// marquee_queued's keyboard: a one-byte asynchronous read of standard input
// stays queued; its completion raises SIGIO, whose handler acts on the byte
// and queues the next read with the same request block.

#include <aio.h>

#include <csignal>
#include <cstdint>

extern volatile std::int32_t delay;  // tick period in milliseconds
extern volatile std::int32_t done;   // 1 once the quit key (or the end of input) was read
extern struct aiocb kbcbuf;          // the request block of every read

// Fills kbcbuf: one byte from descriptor 0, completion announced by SIGIO.
void setup_aio_buffer();

// Queues the next read with kbcbuf. A read that cannot be queued is a failed
// read: reported, counted toward the give-up, and tried again at the next wake
// of the main flow.
void queue_read();

// The SIGIO handler: finishes the completed read and queues the next, unless
// the program is ending (a read queued after "Q" would take a byte of the shell's).
void on_input(int signum);

// Acts on one byte read: "Q" and the byte 255 quit, the blank reverses,
// "+" and "-" lengthen and shorten the period by 10 ms, ^L redraws the screen
// (with the ticks blocked, as on_input and the main flow have them).
void act_on_key(signed char key);

// One wait of the main flow, with waiting_mask unblocking the handlers, for a
// second at most, so that the read is looked after even while the timer
// stands still: one that could not be queued is queued again, and one that has
// finished without its SIGIO ever coming is finished here. False, with the
// failure noted, when the wait itself fails.
bool wait_for_keys(const sigset_t* waiting_mask);
