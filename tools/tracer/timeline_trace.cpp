#include "timeline_trace.h"

namespace timeline {

terminal_run::Command traced(const terminal_run::Command& program, const std::string& log, bool apart)
{
    // poll is left out: curses asks it, with no wait, at every key it reads. The
    // calls that make another process or thread, wait for one and end one; those
    // that take signals without a delivery; the other timers, and close for the
    // descriptors of a signalfd or a timerfd; restart_syscall, the kernel's way of
    // going on with a sleep a signal interrupted.
    const std::string calls =
        "trace=%signal,execve,read,write,close,setitimer,alarm,nanosleep,clock_nanosleep,ppoll,pselect6,"
        "epoll_pwait,epoll_pwait2,exit_group,clone,clone3,fork,vfork,wait4,waitid,rt_sigtimedwait,signalfd,"
        "signalfd4,timer_create,timer_settime,timer_delete,timerfd_create,timerfd_settime,restart_syscall";
    return terminal_run::under_strace(program, {calls},
                                      {.log = log, .timed = true, .ends_shown = true, .suspend_key_for_program = true, .apart = apart});
}

}  // namespace timeline
