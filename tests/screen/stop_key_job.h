#pragma once
// A curses program run as a job of job_shell, as a user at a job-control shell
// meets the stop key (the harness's own program leads a session of its own, an
// orphaned process group in which the kernel discards the stop key's stop):
// the stop, the shell's "fg", and the quit key after them.

#include <ostream>
#include <string>
#include <vector>

#include "curses_programs_watch.h"
#include "program_run.h"

namespace stop_key_job {

inline const char stop_key[] = "\x1a";

struct StopCase {
    curses_hardening::CursesProgram program;
    std::string fast;     // keys that make it draw as often as it can
    std::string halt;     // keys that stop the motion (none: it cannot be stopped)
    std::string restart;  // keys that set it moving again after halt
};

inline void PrintTo(const StopCase& c, std::ostream* os) { *os << c.program.name; }

// One for each of the four.
const std::vector<StopCase>& stop_cases();

harness::Options as_a_job(const curses_hardening::CursesProgram& program, harness::Options o = {});

// The job's signal masks, for failure messages.
std::string signal_masks(pid_t pid);

// In curses' key mode: no line mode, no echo.
bool in_key_mode(const harness::Program& run);

// Presses the stop key and waits until the job has stopped with the terminal
// given back; then checks that nothing is drawn while it stays stopped.
void stop(harness::Program& run, const curses_hardening::CursesProgram& program);

// "fg": the job gets the terminal and goes on; waits until it has taken the
// terminal again.
void resume(harness::Program& run);

// "Q" ends it with status 0, the terminal given back, nothing on standard error.
void quit_cleanly(harness::Program& run, const curses_hardening::CursesProgram& program);

}  // namespace stop_key_job
