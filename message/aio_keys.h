#pragma once
// marquee_queued's keyboard: a one-byte asynchronous read of standard input
// stays queued; its completion raises SIGIO, whose handler takes the byte and
// queues the next read with the same request block.

#include <aio.h>

#include <cstdint>

extern volatile std::int32_t delay;  // tick period in milliseconds
extern volatile std::int32_t done;   // 1 once the quit key (or the end of input) was seen
extern struct aiocb kbcbuf;          // the request block of every read

// Fills kbcbuf: one byte from descriptor 0, completion announced by SIGIO.
void setup_aio_buffer();

// Acts on one byte read: "Q" and the byte 255 quit, the blank reverses,
// "+" and "-" lengthen and shorten the period by 10 ms.
void act_on_key(signed char key);

// The SIGIO handler: finishes the completed read and queues the next.
void on_input(int signum);
