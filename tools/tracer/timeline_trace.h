#pragma once
// Running a program under strace for its timeline (timeline.h).

#include <string>

#include "program_run.h"

namespace timeline {

// base with the program run under strace, its trace (every thread, times to the
// microsecond, each call's duration) written to log. Only the calls a timeline shows
// are traced; deliveries of signals and the program's end always are.
harness::Options traced(const std::string& program, const std::string& log, harness::Options base = {});

}  // namespace timeline
