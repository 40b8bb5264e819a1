#pragma once
// The signals by which someone asks a curses program to end: SIGTERM (kill,
// the shell's kill %1), SIGHUP (a hang-up: the window closed, or one sent
// with the terminal still there, as by a terminal multiplexer or a session
// manager), SIGINT (the interrupt key) and SIGQUIT (the quit key). With the
// stop key's SIGTSTP they are the requests from outside.

#include <csignal>

inline constexpr int end_requests[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// The requests to end as a signal set, and the stop key with them.
inline sigset_t outside_requests()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : end_requests)
        sigaddset(&set, sig);
    sigaddset(&set, SIGTSTP);
    return set;
}
