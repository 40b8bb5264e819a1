#pragma once
// marquee_sigio's keyboard: the terminal raises SIGIO when input arrives and
// the handler takes one key per signal.

#include <cstdint>

extern volatile std::int32_t delay;  // tick period in milliseconds
extern volatile std::int32_t done;   // 1 once the quit key (or the end of input) was seen

// Makes standard input send SIGIO to this process when input arrives.
void enable_kbd_signals();

// Takes that back: standard input's file status is shared with the process
// that started this one.
void disable_kbd_signals();

// The SIGIO handler: reads and handles one key if one is waiting.
void on_input(int signum);
