#pragma once
// Holding back the message programs' signals around curses calls.

#include <csignal>

// Blocks sig; *before receives the mask as it was.
void hold_signal(int sig, sigset_t* before);

// Blocks the tick (SIGALRM), the key signal (SIGIO), the requests to end
// (SIGTERM, SIGINT, SIGQUIT) and the stop key (SIGTSTP); *before receives the
// mask as it was, the one to wait with.
void hold_message_signals(sigset_t* before);
