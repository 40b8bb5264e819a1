#include "timeline_trace.h"

#include <fstream>
#include <iterator>

#include "fault_injection.h"

namespace timeline {

harness::Options traced(const std::string& program, const std::string& log, harness::Options base)
{
    // poll is left out: curses asks it, with no wait, at every key it reads.
    const std::string calls = "trace=%signal,execve,read,write,setitimer,nanosleep,clock_nanosleep,ppoll,exit_group";
    std::vector<std::string> args{"-f", "-q", "-ttt", "-T", "-o", log, "-e", calls, "--",
                                  base.program_path.empty() ? harness::program_path(program) : base.program_path};
    args.insert(args.end(), base.args.begin(), base.args.end());
    base.args = std::move(args);
    base.program_path = "/usr/bin/strace";
    // LeakSanitizer cannot run under ptrace.
    base.env.push_back(harness::asan_options("detect_leaks=0"));
    return base;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace timeline
