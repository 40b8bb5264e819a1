#include "timeline_trace.h"

#include <fstream>
#include <iterator>

#include "fault_injection.h"

namespace timeline {

harness::Options traced(const std::string& program, const std::string& log, harness::Options base)
{
    // poll is left out: curses asks it, with no wait, at every key it reads.
    const std::string calls = "trace=%signal,execve,read,write,setitimer,nanosleep,clock_nanosleep,ppoll,exit_group";
    return harness::under_strace(program, {calls}, std::move(base), {.log = log, .timed = true, .ends_shown = true});
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace timeline
