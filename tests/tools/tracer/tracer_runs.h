#pragma once
// Runs of the tracer itself as a person starts it, with its files in a folder of
// the test's own, and the processes of a run, to see that none is left.

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "program_run.h"

namespace tracer_runs {

// A folder of the test's own for the tracer's files, not made until the tracer makes it.
struct OutDir {
    explicit OutDir(const std::string& name = "tracer-status")
        : path(std::filesystem::path(::testing::TempDir()) / (name + "-" + std::to_string(getpid())))
    {
        std::filesystem::remove_all(path);
    }
    ~OutDir() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

// The tracer, its files in out, given args after that: its other options and
// one of the suite's programs by name, or -- and any command.
inline harness::Options tracer_args(const OutDir& out, std::vector<std::string> args)
{
    harness::Options o;
    o.program_path = harness::program_path("signal-tracer");
    o.args = {"--out", out.path.string()};
    o.args.insert(o.args.end(), args.begin(), args.end());
    return o;
}

// The tracer on any command, its files in out.
inline harness::Options tracer(const OutDir& out, std::vector<std::string> command)
{
    command.insert(command.begin(), "--");
    return tracer_args(out, std::move(command));
}

inline bool shows(const harness::Program& run, const std::string& text)
{
    for (int r = 0; r < run.rows(); ++r)
        if (run.row(r).find(text) != std::string::npos)
            return true;
    return false;
}

// Every process below pid now: the tracer's session leader, the program, strace and
// whatever they started.
inline std::vector<pid_t> processes_below(pid_t pid)
{
    std::vector<pid_t> out;
    std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code gone;
    for (const auto& task : std::filesystem::directory_iterator(tasks, gone)) {
        std::ifstream list(task.path() / "children");
        for (pid_t child; list >> child;) {
            out.push_back(child);
            for (pid_t below : processes_below(child))
                out.push_back(below);
        }
    }
    return out;
}

// Those of pids still there, zombies too.
inline std::vector<pid_t> still_there(const std::vector<pid_t>& pids)
{
    std::vector<pid_t> out;
    for (pid_t p : pids)
        if (kill(p, 0) == 0 || errno != ESRCH)
            out.push_back(p);
    return out;
}

}  // namespace tracer_runs
