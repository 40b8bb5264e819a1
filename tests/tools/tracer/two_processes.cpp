// two_processes: a program of the timeline tests' own with a second process, as a
// learner's may: it forks a child that catches SIGUSR1 and waits for it in
// sigsuspend (blocked till then, so that it cannot come before the wait); the
// parent sends the child SIGUSR1, the child's handler says so and the child exits
// 3; the parent's SIGCHLD handler runs, and the parent reaps the child.

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace {

void say(const char* text)
{
    (void)!write(1, text, std::strlen(text));
}

void on_usr1(int) { say("child: SIGUSR1\n"); }
void on_child(int) { say("parent: SIGCHLD\n"); }

void install(int sig, void (*handler)(int))
{
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

}  // namespace

int main()
{
    install(SIGCHLD, on_child);
    install(SIGUSR1, on_usr1);
    int ready[2];
    sigset_t usr1, waiting;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    if (pipe(ready) == -1 || sigprocmask(SIG_BLOCK, &usr1, &waiting) == -1)
        return 2;
    pid_t child = fork();
    if (child == -1)
        return 2;
    if (child == 0) {
        (void)!write(ready[1], "r", 1);  // its handler is in place: the parent may send
        sigsuspend(&waiting);
        _exit(3);
    }
    char byte;
    if (read(ready[0], &byte, 1) != 1)
        return 2;
    kill(child, SIGUSR1);
    int status = 0;
    while (waitpid(child, &status, 0) == -1) {
    }
    say("parent: reaped\n");
    return WIFEXITED(status) && WEXITSTATUS(status) == 3 ? 0 : 1;
}
