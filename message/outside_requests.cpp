#include "outside_requests.h"

#include "requests.h"
#include "screen_session.h"
#include "stop_key.h"

volatile sig_atomic_t end_request = 0;
volatile sig_atomic_t stop_key_caught = 0;

void on_end_request(int signum)
{
    end_request = signum;
}

void on_stop_key(int signum)
{
    (void)signum;
    stop_key_caught = 1;
}

void catch_outside_requests()
{
    struct sigaction act {};
    sigemptyset(&act.sa_mask);
    // No SA_RESTART: a key read they land in is cut short, not resumed
    // (read_key and on_input rely on it, should the key they saw be gone).
    act.sa_flags = 0;
    for (int sig : end_requests) {
        if (ignored_from_start(sig))
            continue;
        act.sa_handler = on_end_request;
        sigaction(sig, &act, nullptr);
    }
    if (!ignored_from_start(SIGTSTP)) {
        act.sa_handler = on_stop_key;
        sigaction(SIGTSTP, &act, nullptr);
    }
}

bool act_on_stop_key()
{
    if (stop_key_caught) {
        stop_key_caught = 0;
        int request = stop_and_resume_screen();
        if (request != 0)
            end_request = request;  // sent while stopped: the program ends by it
    }
    return end_request != 0;
}

void end_by_request()
{
    if (end_request != 0)
        end_by_signal(end_request);
}
