#pragma once
// Making a real program's system calls fail, through Debian's strace:
//
//   harness::Program run("userlist", harness::under_strace("userlist",
//       {"trace=read", "inject=read:error=EIO:when=3"}));
//
// Each expression goes to strace as one -e option; name the call in trace=, or
// strace injects nothing. strace follows every thread and child, writes its own
// trace to /dev/null (or scope.log), and ends with the program's exit status or by the signal
// that ended it. Keys sent through the terminal reach the program as usual: with
// its trace in a file, strace keeps the fatal signals blocked for itself. Leak
// checking is turned off for the sanitizer build: it cannot run under ptrace.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "program_run.h"

namespace harness {

// What strace watches and where its trace goes.
struct StraceScope {
    // Only calls on these files are traced and injected (-P), the loader's
    // reads of the libraries, say, left alone.
    std::vector<std::string> paths{};
    std::string log = "/dev/null";  // the trace, for a test that reads it
    bool timed = false;       // each call stamped as it is entered (-ttt) and timed (-T)
    bool ends_shown = false;  // each process's end in the trace ("+++ exited with 0 +++")
    // strace blocks the suspend key's SIGTSTP for itself as well as the fatal signals
    // (-I4), so that the key stops the program alone.
    bool suspend_key_for_program = false;
};

// base with the program run under strace; base.args stay the program's own.
Options under_strace(const std::string& program, const std::vector<std::string>& expressions,
                     Options base = {}, const StraceScope& scope = {});

// base with the program started by the shell, its standard streams
// redirected as redirect says ("> /dev/full", ">&-").
Options redirected(const std::string& program, const std::string& redirect, Options base = {});

// A file holding bytes for one test, removed with it. Its path is resolved,
// as strace's -P needs; text() reads what it holds now (a trace written to it).
class TempFile {
public:
    explicit TempFile(const std::string& bytes);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }
    std::string text() const;

private:
    std::string path_;
};

// ASAN_OPTIONS as the tests run with, and more: for the sanitizer build.
std::string asan_options(const std::string& more);

// The environment that preloads a shim library into the program, with the
// sanitizers' runtime told not to mind that it is not loaded first.
std::vector<std::string> preload(const std::string& library);

// One setting of the real-time interval timer, from strace's trace of
// setitimer: the period asked for, in milliseconds (below 0 for a negative
// setting), and whether the system took it.
struct TimerSetting {
    std::int64_t period_ms;
    bool taken;
};

// Every setting in a trace of trace=setitimer, in order.
std::vector<TimerSetting> timer_settings(const std::string& trace);

// The process strace started (its first child), for kill() and /proc; -1 while there is none.
pid_t traced_program(pid_t strace_pid);

}  // namespace harness
