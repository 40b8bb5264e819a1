/*
 * Builds the command line and environment that run a program under strace, and finds the traced
 * process afterwards. under_strace copies the program's own entries, puts strace's options before
 * the program, and turns to asan_options when the program brings no ASAN_OPTIONS; traced_program
 * works from the pid of the running strace.
 */
#include "under_strace.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace terminal_run {

Command under_strace(const Command& program, const std::vector<std::string>& expressions, const StraceScope& scope)
{
    // With paths, quiet about how each resolved, too.
    const char* quiet = scope.ends_shown ? "-q" : scope.paths.empty() ? "-qq" : "--quiet=all";
    Command traced{"/usr/bin/strace", {"-f", quiet, "-o", scope.log}, program.env};
    auto& args = traced.args;
    if (scope.timed)
        args.insert(args.end(), {"-ttt", "-T"});
    if (scope.suspend_key_for_program)
        args.emplace_back("-I4");
    if (scope.apart)
        args.emplace_back("--daemonize=session");
    for (const auto& path : scope.paths) {
        args.emplace_back("-P");
        args.push_back(path);
    }
    for (const auto& e : expressions) {
        args.emplace_back("-e");
        args.push_back(e);
    }
    // Ends strace's options, so that a program path starting with a dash is not read as one.
    args.emplace_back("--");
    args.push_back(program.path);
    args.insert(args.end(), program.args.begin(), program.args.end());
    // LeakSanitizer cannot run under ptrace and would fail every normal exit.
    const std::string name = "ASAN_OPTIONS=";
    auto& env = traced.env;
    auto given = std::find_if(env.begin(), env.end(), [&](const auto& e) { return e.starts_with(name); });
    if (given != env.end()) {
        *given += ":detect_leaks=0";
    } else {
        // This entry will replace the one in our environment, so asan_options carries our own
        // settings into it; without that they would be lost to the program.
        env.push_back(asan_options("detect_leaks=0"));
    }
    return traced;
}

std::string asan_options(const std::string& more)
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + more;
}

pid_t traced_program(pid_t strace_pid)
{
    // The kernel lists the children of strace's main thread here, separated by spaces; an empty or
    // unreadable list falls through to -1.
    std::ifstream children("/proc/" + std::to_string(strace_pid) + "/task/" +
                           std::to_string(strace_pid) + "/children");
    pid_t child = -1;
    if (children >> child)
        return child;
    return -1;
}

}  // namespace terminal_run
