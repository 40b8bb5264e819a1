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

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {

volatile sig_atomic_t fg_asked = 0;

void on_fg(int) { fg_asked = 1; }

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
    pid_t job = fork();
    if (job == 0) {
        // In the foreground before the program starts, as a shell's child
        // does it too: else its first setting of the modes could stop it.
        setpgid(0, 0);
        signal(SIGTTOU, SIG_IGN);
        tcsetpgrp(tty, getpgrp());
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test's kill
        sigaction(SIGTTOU, &before_ttou, nullptr);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    setpgid(job, job);
    signal(SIGTTOU, SIG_IGN);  // taking the terminal back from the background
    tcsetpgrp(tty, job);

    struct sigaction fg {};
    fg.sa_handler = on_fg;
    sigemptyset(&fg.sa_mask);
    sigaction(SIGUSR1, &fg, nullptr);  // no SA_RESTART: the wait returns

    while (true) {
        int status = 0;
        pid_t r = waitpid(job, &status, WUNTRACED);
        if (r == -1 && errno == EINTR) {
            if (fg_asked) {
                fg_asked = 0;
                tcsetpgrp(tty, job);
                kill(-job, SIGCONT);
            }
            continue;
        }
        if (r == -1)
            return 2;
        if (WIFSTOPPED(status)) {
            tcsetpgrp(tty, getpgrp());
            continue;
        }
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        signal(WTERMSIG(status), SIG_DFL);
        kill(getpid(), WTERMSIG(status));
        return 2;
    }
}
