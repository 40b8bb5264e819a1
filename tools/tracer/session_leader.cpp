#include "session_leader.h"

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fstream>
#include <string>

#include "blocking.h"
#include "write_all.h"

namespace tracer {

namespace {

void tell(int news, News::What what, int value)
{
    News n{what, value};
    write_all(news, reinterpret_cast<const char*>(&n), sizeof n);  // less than PIPE_BUF: whole
}

// Every process below pid, each thread's children with them.
void descendants(pid_t pid, std::vector<pid_t>& out)
{
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir)
        return;
    std::vector<pid_t> children;
    while (const dirent* task = readdir(dir)) {
        if (task->d_name[0] == '.')
            continue;
        std::ifstream list(tasks + "/" + task->d_name + "/children");
        for (pid_t child; list >> child;)
            children.push_back(child);
    }
    closedir(dir);
    for (pid_t child : children) {
        out.push_back(child);
        descendants(child, out);
    }
}

void pause_briefly()
{
    const struct timespec step = {0, 10'000'000};
    nanosleep(&step, nullptr);
}

// False while a child of ours is still there; reaps those that have ended.
bool none_left()
{
    pid_t ended;
    while ((ended = waitpid(-1, nullptr, WNOHANG)) > 0) {
    }
    return ended == -1 && errno == ECHILD;
}

// The program's processes first, so that strace writes their ends and ends itself;
// then whatever is left: strace, and any process the run made outside the program's
// group. As their parents go, their orphans come to us (the subreaper), and go too.
[[noreturn]] void end_everything(pid_t program)
{
    if (program > 0)
        kill(-program, SIGKILL);
    for (int waited = 0; waited < 100 && !none_left(); ++waited)
        pause_briefly();
    while (!none_left()) {
        std::vector<pid_t> left;
        descendants(getpid(), left);
        for (pid_t p : left)
            kill(p, SIGKILL);
        pause_briefly();
    }
    _exit(128 + SIGKILL);
}

}  // namespace

void lead_session(std::vector<char*>& args, std::vector<char*>& env, int news, const Found& found)
{
    pid_t tracer = getppid(), self = getpid();
    const sigset_t watched = signal_set({SIGCHLD, SIGHUP, SIGTERM});
    sigset_t was = block_signals(watched);
    signal(SIGPIPE, SIG_IGN);  // news to a tracer gone must not end us before we end the run
    // strace leaves its parent to trace the program from a session of its own: it
    // comes to us, and so does any orphan of the run, to be waited for or ended.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The tracer gone, however it ended (SIGKILL too), we hear it; so we did if it
    // went before we asked.
    prctl(PR_SET_PDEATHSIG, SIGHUP);
    if (getppid() != tracer)
        kill(self, SIGHUP);

    pid_t program = fork();
    if (program == 0) {
        setpgid(0, 0);
        block_signals({SIGTTOU});  // a group not yet in the foreground may take it
        tcsetpgrp(0, getpgrp());
        restore_mask(was);
        signal(SIGPIPE, SIG_DFL);
        // We gone, however we ended, the program goes with us.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != self)
            _exit(125);
        execve(args[0], args.data(), env.data());
        _exit(127);
    }
    if (program == -1)
        _exit(125);
    setpgid(program, program);  // both of us, as a shell does: whichever comes first
    tell(news, News::started, program);

    bool program_ended = false;
    int status = 0;
    for (;;) {
        int sig = sigwaitinfo(&watched, nullptr);
        // SIGHUP: the tracer is gone (its end of the terminal closed, or our death
        // signal), and cannot give your terminal back; SIGTERM: the tracer ends the run.
        if (sig == SIGHUP && found.screen)
            give_back(found.input, found.modes, found.output, *found.screen);
        if (sig == SIGHUP || sig == SIGTERM)
            end_everything(program);
        if (sig != SIGCHLD)
            continue;
        for (;;) {
            int st = 0;
            pid_t p = waitpid(-1, &st, WNOHANG | WUNTRACED | WCONTINUED);
            if (p == -1 && errno == EINTR)
                continue;
            if (p == -1) {  // every process of the run has ended, strace the last
                // As a shell says it: the program's status, or 128 and the signal that ended it.
                _exit(!program_ended ? 125 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
            }
            if (p == 0)
                break;
            if (p != program || program_ended)
                continue;  // strace, or an orphan of the run
            if (WIFSTOPPED(st)) {
                tell(news, News::stopped, WSTOPSIG(st));
            } else if (WIFCONTINUED(st)) {
                tell(news, News::continued, 0);
            } else {
                program_ended = true;
                status = st;
                tell(news, News::ended, st);
            }
        }
    }
}

}  // namespace tracer
