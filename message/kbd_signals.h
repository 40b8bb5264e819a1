#pragma once
// marquee_sigio's keyboard: the terminal raises SIGIO when input arrives and
// the handler reads every key waiting.

#include <csignal>
#include <cstdint>

extern volatile std::int32_t delay;  // tick period in milliseconds
extern volatile std::int32_t done;   // 1 once the quit key (or the end of input) was read

// Makes standard input send SIGIO to this process when input arrives, and
// raises one for what arrived before. A step that fails is noted
// (failure_notes.h) and the rest left undone, so a failed owner never leaves
// the terminal signalling its whole foreground group; false then.
bool enable_kbd_signals();

// The SIGIO handler: reads and handles the keys waiting, up to "Q".
void on_input(int signum);

// One wait of the main flow, with waiting_mask unblocking the handlers: it
// ends after a handler has run. A hang-up, and
// each tick while standard input is one that raises no SIGIO (a file), also
// has on_input read its next key. False, with the failure noted, when the
// wait itself fails.
bool wait_for_signals(const sigset_t* waiting_mask);

// Undoes what enable_kbd_signals set: standard input's file status is shared
// with the process that started this one. A step that fails is noted.
void disable_kbd_signals();
