#pragma once
// Running a program under strace for its timeline (timeline.h).

#include <string>

#include "under_strace.h"

namespace timeline {

// program run under strace, its trace (every thread, times to the microsecond,
// each call's duration) written to log. Only the calls a timeline shows are
// traced; deliveries of signals and the program's end always are. apart: strace in
// a session of its own, the command's process the program itself (StraceScope::apart).
terminal_run::Command traced(const terminal_run::Command& program, const std::string& log, bool apart = false);

}  // namespace timeline
