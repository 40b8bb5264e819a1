#pragma once
// A command run under Debian's strace, which follows every thread and child and
// ends with the program's exit status or by the signal that ended it.

#include <sys/types.h>

#include <string>
#include <vector>

#include "pseudo_terminal.h"

namespace terminal_run {

// What strace watches and where its trace goes.
struct StraceScope {
    // Only calls on these files are traced and injected (-P), the loader's
    // reads of the libraries, say, left alone.
    std::vector<std::string> paths{};
    std::string log = "/dev/null";  // the trace, for a caller that reads it
    bool timed = false;       // each call stamped as it is entered (-ttt) and timed (-T)
    bool ends_shown = false;  // each process's end in the trace ("+++ exited with 0 +++")
    // strace blocks the suspend key's SIGTSTP for itself as well as the fatal signals
    // (-I4), so that the key stops the program alone.
    bool suspend_key_for_program = false;
    // strace as the program's grandchild in a session of its own (--daemonize=session):
    // the command's own process becomes the program, its parent sees its stops and its
    // end, and no signal to the program's group or session (kill(0, ...)) reaches strace.
    bool apart = false;
};

// program run by strace with each expression as one -e option (name the call in
// trace=, or strace injects nothing); leak checking off for the sanitizer build.
Command under_strace(const Command& program, const std::vector<std::string>& expressions,
                     const StraceScope& scope = {});

// ASAN_OPTIONS=: ours, and more.
std::string asan_options(const std::string& more);

// The process strace started (its first child), for kill() and /proc; -1 while there is none.
pid_t traced_program(pid_t strace_pid);

}  // namespace terminal_run
