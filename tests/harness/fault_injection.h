#pragma once
// Making a real program's system calls fail, through Debian's strace:
//
//   harness::Program run("userlist", harness::under_strace("userlist",
//       {"trace=read", "inject=read:error=EIO:when=3"}));
//
// strace (terminal_run's under_strace) writes its own trace to /dev/null or
// scope.log. Keys sent through the terminal reach the program as usual: with its
// trace in a file, strace keeps the fatal signals blocked for itself.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "program_run.h"
#include "under_strace.h"

namespace harness {

// What strace watches, and the program it started: terminal_run's.
using terminal_run::StraceScope;
using terminal_run::traced_program;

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

}  // namespace harness
