// job_shell PROGRAM [ARGS...]: runs PROGRAM as a job of its own on this
// terminal, the way a job-control shell does, so that the stop key can stop
// it: the harness's own program is a session leader in a process group of
// its own, which the kernel counts as orphaned, and it discards the stop key's
// stop there. job_shell gives the job the terminal, takes the terminal back
// when the job stops, and on SIGUSR1 does what "fg" does: gives the job the
// terminal again and continues it. It ends as the job ends, with its status
// or by its signal. Signals ignored when it started stay ignored in the job.

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace {

volatile sig_atomic_t fg_asked = 0;

void on_fg(int) { fg_asked = 1; }
void on_child(int) {}  // only to end the sigsuspend

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: job_shell PROGRAM [ARGS...]\n");
        return 2;
    }
    int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty == -1) {
        std::perror("/dev/tty");
        return 2;
    }
    struct sigaction before_ttou {};
    sigaction(SIGTTOU, nullptr, &before_ttou);
    // "fg" and the job's news held but while waiting for them, so that
    // neither comes between a look at them and the wait.
    sigset_t news, outside;
    sigemptyset(&news);
    sigaddset(&news, SIGUSR1);
    sigaddset(&news, SIGCHLD);
    sigprocmask(SIG_BLOCK, &news, &outside);
    pid_t job = fork();
    if (job == 0) {
        // In the foreground before the program starts, as a shell's child
        // does it too: else its first setting of the modes could stop it.
        setpgid(0, 0);
        signal(SIGTTOU, SIG_IGN);
        tcsetpgrp(tty, getpgrp());
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test's kill
        sigaction(SIGTTOU, &before_ttou, nullptr);
        sigprocmask(SIG_SETMASK, &outside, nullptr);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    setpgid(job, job);
    signal(SIGTTOU, SIG_IGN);  // taking the terminal back from the background
    tcsetpgrp(tty, job);

    // Installed after the fork: the job keeps whatever was ignored.
    struct sigaction wake {};
    sigemptyset(&wake.sa_mask);
    wake.sa_handler = on_fg;
    sigaction(SIGUSR1, &wake, nullptr);
    wake.sa_handler = on_child;
    sigaction(SIGCHLD, &wake, nullptr);
    sigset_t waiting = outside;
    sigdelset(&waiting, SIGUSR1);
    sigdelset(&waiting, SIGCHLD);

    while (true) {
        int status = 0;
        pid_t r = waitpid(job, &status, WNOHANG | WUNTRACED);
        if (r == -1)
            return 2;
        if (r == job) {
            if (WIFEXITED(status))
                return WEXITSTATUS(status);
            if (WIFSIGNALED(status)) {
                signal(WTERMSIG(status), SIG_DFL);
                sigprocmask(SIG_SETMASK, &outside, nullptr);
                kill(getpid(), WTERMSIG(status));
                return 2;
            }
            if (WIFSTOPPED(status))
                tcsetpgrp(tty, getpgrp());
        }
        // Looked at after the stop is taken: an "fg" that came with it
        // gives the terminal back to the job, not to this shell.
        if (fg_asked) {
            fg_asked = 0;
            tcsetpgrp(tty, job);
            kill(-job, SIGCONT);
            continue;
        }
        if (r == job)
            continue;  // more news may have come meanwhile
        sigsuspend(&waiting);
    }
}
