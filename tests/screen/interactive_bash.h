#pragma once
// bash as a user has it at the terminal, for what people do with a job there:
// the stop key, bg, fg, kill %1. It runs on the harness's terminal without
// line editing (the terminal stays in its usual line mode between commands),
// tells of a job's change at once (set -b), and finds the suite's programs on
// its PATH, so that a program is started by its name.

#include <sys/types.h>

#include <string>

#include "program_run.h"

namespace curses_hardening {

harness::Options interactive_bash(harness::Options o = {});

// Waits for a prompt after the last command, then types the command and Enter.
bool run_command(harness::Program& shell, const std::string& command);

// The command name as typed without the letter o (bash's $'...' quoting), so
// that the shell's own lines never hold a lone "o" beside ballbox's ball.
std::string without_letter_o(const std::string& name);

// The job the shell is running now: its child; -1 while there is none.
pid_t job_of(const harness::Program& shell);

// The times bash has told of text (say "Stopped"), in what it wrote so far.
int times_told(const harness::Program& shell, const std::string& text);

// Stops the shell's job as kill -STOP from another shell does, and waits for
// the shell to tell of it (the stops so far: stops) and take the terminal
// back in its own line mode; false if it did not within 5 s.
bool stop_from_outside(harness::Program& shell, pid_t job, int stops);

// The signal that ended the shell's job pid, 0 while it runs (or until the
// shell tells), -1 when it ended otherwise. Read from the job itself while the
// shell has not collected it (bash may take its time), else from the shell's
// "Terminated" or "Hangup".
int ending_signal(const harness::Program& shell, pid_t job);

}  // namespace curses_hardening
