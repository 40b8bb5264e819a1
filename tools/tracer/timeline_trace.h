#pragma once
// Running a program under strace for its timeline (timeline.h).

#include <string>

#include "under_strace.h"

namespace timeline {

// program run under strace, its trace (every thread, times to the microsecond,
// each call's duration) written to log. Only the calls a timeline shows are
// traced; deliveries of signals and the program's end always are.
terminal_run::Command traced(const terminal_run::Command& program, const std::string& log);

}  // namespace timeline
