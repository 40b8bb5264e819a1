#include "fault_injection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace harness {

Options under_strace(const std::string& program, const std::vector<std::string>& expressions,
                     Options base, const StraceScope& scope)
{
    // With paths, quiet about how each resolved, too.
    const char* quiet = scope.ends_shown ? "-q" : scope.paths.empty() ? "-qq" : "--quiet=all";
    std::vector<std::string> args{"-f", quiet, "-o", scope.log};
    if (scope.timed)
        args.insert(args.end(), {"-ttt", "-T"});
    if (scope.suspend_key_for_program)
        args.emplace_back("-I4");
    for (const auto& path : scope.paths) {
        args.emplace_back("-P");
        args.push_back(path);
    }
    for (const auto& e : expressions) {
        args.emplace_back("-e");
        args.push_back(e);
    }
    args.emplace_back("--");
    args.push_back(base.program_path.empty() ? program_path(program) : base.program_path);
    args.insert(args.end(), base.args.begin(), base.args.end());
    base.args = std::move(args);
    base.program_path = "/usr/bin/strace";
    // LeakSanitizer cannot run under ptrace and would fail every normal exit.
    const std::string name = "ASAN_OPTIONS=";
    auto given = std::find_if(base.env.begin(), base.env.end(), [&](const auto& e) { return e.starts_with(name); });
    if (given != base.env.end()) {
        *given += ":detect_leaks=0";
    } else {
        base.env.push_back(asan_options("detect_leaks=0"));
    }
    return base;
}

Options redirected(const std::string& program, const std::string& redirect, Options base)
{
    base.args.insert(base.args.begin(), {"-c", "exec \"$0\" \"$@\" " + redirect, program_path(program)});
    base.program_path = "/bin/sh";
    return base;
}

TempFile::TempFile(const std::string& bytes)
{
    std::string name = ::testing::TempDir() + "suite-fixture-XXXXXX";
    int fd = mkstemp(name.data());
    if (fd == -1)
        ADD_FAILURE() << "mkstemp " << name;
    else if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        ADD_FAILURE() << "write " << name;
    if (fd != -1)
        close(fd);
    char real[PATH_MAX];
    path_ = realpath(name.c_str(), real) != nullptr ? real : name;
}

TempFile::~TempFile()
{
    unlink(path_.c_str());
}

std::string TempFile::text() const
{
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string asan_options(const std::string& more)
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + more;
}

std::vector<std::string> preload(const std::string& library)
{
    return {"LD_PRELOAD=" + library, asan_options("verify_asan_link_order=0")};
}

std::vector<TimerSetting> timer_settings(const std::string& trace)
{
    // strace shows a negative tv_usec as the unsigned number of its bits.
    const std::regex call(R"(setitimer\(ITIMER_REAL, \{it_interval=\{tv_sec=(\d+), tv_usec=(\d+)\}.*\) += (-?\d+))");
    std::vector<TimerSetting> settings;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, call))
            continue;
        auto sec = static_cast<std::int64_t>(std::stoull(m[1]));
        auto usec = static_cast<std::int64_t>(std::stoull(m[2]));
        settings.push_back({sec * 1000 + usec / 1000, m[3] == "0"});
    }
    return settings;
}

pid_t traced_program(pid_t strace_pid)
{
    std::ifstream children("/proc/" + std::to_string(strace_pid) + "/task/" +
                           std::to_string(strace_pid) + "/children");
    pid_t child = -1;
    if (children >> child)
        return child;
    return -1;
}

}  // namespace harness
