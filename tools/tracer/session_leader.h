#pragma once
// The session leader on the program's terminal: starts strace, and so the program,
// as that terminal's foreground job; tells the tracer what the kernel tells a
// parent of the program (stopped, continued, ended); and ends everything the run
// left when told to (SIGTERM), or once the tracer is gone however it ended, giving
// your terminal back first then.

#include <sys/types.h>
#include <termios.h>

#include <vector>

#include "screen_modes.h"

namespace tracer {

// One piece of news from the session leader, written whole to its pipe.
struct News {
    enum What : int { started, stopped, continued, ended };
    What what;
    int value;  // started: the program's process id, its group's too; stopped: the
                // signal; ended: its wait status
};

// Your terminal as the tracer found it, for the session leader to give back.
struct Found {
    int input = -1;   // where the modes go back: -1 where it is no terminal
    struct termios modes {};
    int output = -1;  // where the program's output went
    const ScreenModes* screen = nullptr;
};

// In a child just forked, the program's terminal taken (take_terminal): runs args
// (strace apart, timeline_trace.h) as the job, news to the descriptor news. Never returns.
[[noreturn]] void lead_session(std::vector<char*>& args, std::vector<char*>& env, int news, const Found& found);

}  // namespace tracer
