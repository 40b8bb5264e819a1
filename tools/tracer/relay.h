#pragma once
// The relay between your terminal and the traced program's, till the run is over:
// what the program writes goes to yours, what you type goes to it (each key stamped
// as it goes), a new window size is passed on. Around a stop keys wait: once the
// program is stopped (as the kernel tells its session leader) the next key continues
// it and goes no further, and the keys after it reach the program once it has taken
// its terminal again. The trace is followed as it is written: a run it cannot read
// is ended at once. A signal that ends the tracer is sent on to the program, which
// is ended if it has not gone a little later.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "screen_modes.h"
#include "typed_keys.h"
#include "watched_trace.h"

namespace tracer {

struct Run {
    std::vector<terminal_run::Keypress> keys;  // stamped as they reached the program's terminal
    int status = -1;          // the program's wait status; -1 where it was ended, or never seen to end
    std::string turned_down;  // why the trace cannot be read, once it could not
    int output_lost = 0;      // errno of a write of the program's output to ours that failed
    int ended_by = 0;         // the signal that ended the tracer (SIGHUP, SIGINT, SIGQUIT, SIGTERM)
    std::string failed;       // the tracer's own failure: the call that failed, and why
};

// The tracer's own signals taken: the window's new size, and those that end it.
void catch_signals();

// Relays until the session leader (session_leader.h), whose news come on news, has
// ended; followed is called each time the trace has been read further.
Run relay(int master, pid_t leader, int news, timeline::WatchedTrace& watched, ScreenModes& screen,
          const std::function<void()>& followed);

}  // namespace tracer
