#include "timeline_trace.h"

#include <fstream>
#include <iterator>

#include "fault_injection.h"

namespace timeline {

harness::Options traced(const std::string& program, const std::string& log, harness::Options base)
{
    // poll is left out: curses asks it, with no wait, at every key it reads.
    // The calls that start another process, and those that take signals without a
    // delivery, are traced so that the reader can turn such a run down.
    const std::string calls =
        "trace=%signal,execve,read,write,setitimer,alarm,nanosleep,clock_nanosleep,ppoll,pselect6,epoll_pwait,"
        "exit_group,clone,clone3,fork,vfork,rt_sigtimedwait,signalfd,signalfd4";
    return harness::under_strace(program, {calls}, std::move(base),
                                 {.log = log, .timed = true, .ends_shown = true, .suspend_key_for_program = true});
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace timeline
