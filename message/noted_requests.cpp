#include "noted_requests.h"

#include <initializer_list>

#include "screen_session.h"
#include "stop_key.h"

volatile sig_atomic_t end_request = 0;
volatile sig_atomic_t stop_key_pressed = 0;

void note_end_request(int signum)
{
    end_request = signum;
}

void note_stop_key(int signum)
{
    (void)signum;
    stop_key_pressed = 1;
}

void note_outside_requests(bool interrupting_reads)
{
    for (int sig : {SIGTERM, SIGINT, SIGQUIT, SIGTSTP}) {
        // Ignored from the start (nohup, a background job, a shell without
        // job control): stays ignored.
        if (ignored_from_start(sig))
            continue;
        struct sigaction act {};
        act.sa_handler = sig == SIGTSTP ? note_stop_key : note_end_request;
        sigemptyset(&act.sa_mask);
        act.sa_flags = interrupting_reads ? 0 : SA_RESTART;
        sigaction(sig, &act, nullptr);
    }
}

void take_stop_key()
{
    if (!stop_key_pressed)
        return;
    stop_key_pressed = 0;
    int request = stop_and_resume_screen();
    if (request != 0)
        end_request = request;  // sent while stopped: the program ends by it
}

void end_by_request()
{
    if (end_request != 0)
        end_by_signal(end_request);
}
