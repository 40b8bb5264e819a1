// signal_stories: a program of the timeline tests' own that tells one story of a
// signal at a time, each one a learner meets and the tracer may tell wrongly: a
// call the kernel begins again after the signal, a signal's action where no
// handler runs, a send from a thread or to a child, an exec, real-time signals; and
// a stop right after much output, which the tracer's note of the stop must follow.
//
//   signal_stories STORY     (the stories are in `stories` below)

#include <fcntl.h>
#include <pthread.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

namespace {

void say(const char* text)
{
    (void)!write(1, text, std::strlen(text));
}

void install(int sig, void (*handler)(int), int flags = 0, int also_blocks = 0)
{
    struct sigaction sa {};
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    sigemptyset(&sa.sa_mask);
    if (also_blocks)
        sigaddset(&sa.sa_mask, also_blocks);
    sigaction(sig, &sa, nullptr);
}

void block(int sig, int how = SIG_BLOCK)
{
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, sig);
    sigprocmask(how, &s, nullptr);
}

void nap(long ms)
{
    struct timespec t = {ms / 1000, ms % 1000 * 1000000};
    while (nanosleep(&t, &t) == -1 && errno == EINTR) {
    }
}

void on_usr1(int) { say("usr1\n"); }
void on_usr2(int) { say("usr2\n"); }
void quiet(int) {}

// A pipe filled, so that the next write to it waits.
void fill(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    static const char block[4096] = {};
    while (write(fd, block, sizeof block) > 0) {
    }
    fcntl(fd, F_SETFL, flags);
}

// A child that sends its parent sig after ms, and ends.
void send_later(int sig, long ms)
{
    pid_t parent = getpid();
    if (fork() == 0) {
        nap(ms);
        kill(parent, sig);
        _exit(0);
    }
}

// A 300 ms sleep while a child ends after 50 ms, its SIGCHLD at the default action:
// the kernel goes on with the sleep.
int sleep_through_sigchld()
{
    if (fork() == 0) {
        nap(50);
        _exit(0);
    }
    struct timespec t = {0, 300000000};
    int slept = nanosleep(&t, nullptr);
    wait(nullptr);
    std::printf("nanosleep %d\n", slept);
    return 0;
}

// A read of the terminal through a SIGUSR1 handler installed with SA_RESTART (the
// test types the line once the handler has said so), and one without: EINTR.
int read_through(bool restart)
{
    install(SIGUSR1, on_usr1, restart ? SA_RESTART : 0);
    say("ready\n");
    send_later(SIGUSR1, 100);
    char line[64];
    ssize_t got = read(0, line, sizeof line);
    if (got < 0)
        std::printf("read: %s\n", std::strerror(errno));
    else
        std::printf("read %zd\n", got);
    wait(nullptr);
    return 0;
}

// A write to standard output, a full pipe for now, through a SA_RESTART handler's
// SIGUSR1; the child that sent it then empties the pipe, and the write goes through.
int write_through()
{
    install(SIGUSR1, on_usr1, SA_RESTART);
    int p[2];
    if (pipe(p) != 0)
        return 1;
    int terminal = dup(1);
    fill(p[1]);
    pid_t parent = getpid();
    if (fork() == 0) {
        nap(100);
        kill(parent, SIGUSR1);
        nap(100);
        static char sink[1 << 16];
        close(p[1]);
        while (read(p[0], sink, sizeof sink) > 0) {
        }
        _exit(0);
    }
    close(p[0]);
    dup2(p[1], 1);
    close(p[1]);
    ssize_t wrote = write(1, "through\n", 8);
    dup2(terminal, 1);
    close(terminal);
    wait(nullptr);
    std::printf("wrote %zd\n", wrote);
    return 0;
}

// A write to a pipe whose reader is gone, with SIGPIPE ignored: EPIPE, and the
// SIGPIPE it raised ignored.
int ignored_sigpipe()
{
    signal(SIGPIPE, SIG_IGN);
    int p[2];
    if (pipe(p) != 0)
        return 1;
    close(p[0]);
    int terminal = dup(1);
    dup2(p[1], 1);
    ssize_t wrote = write(1, "lost\n", 5);
    int error = errno;
    dup2(terminal, 1);
    std::printf("write %zd: %s\n", wrote, std::strerror(error));
    return 0;
}

pthread_t main_thread;

void* send_to_main(void*)
{
    pthread_kill(main_thread, SIGUSR2);
    return nullptr;
}

// A helper thread's pthread_kill of the main thread, which waits for it.
int thread_kill()
{
    install(SIGUSR2, on_usr2);
    main_thread = pthread_self();
    pthread_t helper;
    pthread_create(&helper, nullptr, send_to_main, nullptr);
    pthread_join(helper, nullptr);
    return 0;
}

// A child stopped by SIGSTOP (the parent's wait4 with WUNTRACED reports the stop,
// which reaps nothing), continued by SIGCONT (reported too), then ended by SIGKILL.
int stop_and_kill_child()
{
    pid_t child = fork();
    if (child == 0) {
        for (;;)
            pause();
    }
    int status = 0;
    nap(50);
    kill(child, SIGSTOP);
    waitpid(child, &status, WUNTRACED);
    nap(50);
    kill(child, SIGCONT);
    waitpid(child, &status, WCONTINUED);
    nap(50);
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    std::printf("child killed by %d\n", WTERMSIG(status));
    return 0;
}

// A child that inherits a SIGUSR1 handler, SIGPIPE ignored and SIGUSR2 blocked,
// and runs this program again (exec_child): there its SIGPIPE is still ignored, and
// SIGUSR1 ends it, its handler gone.
int exec_child(const char* self)
{
    install(SIGUSR1, on_usr1);
    signal(SIGPIPE, SIG_IGN);
    block(SIGUSR2);
    pid_t child = fork();
    if (child == 0) {
        execl(self, self, "exec_child", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::printf("child killed by %d\n", WTERMSIG(status));
    return 0;
}

int after_exec()
{
    int p[2];
    if (pipe(p) != 0)
        return 1;
    close(p[0]);
    (void)!write(p[1], "lost", 4);
    kill(getpid(), SIGUSR1);
    return 0;
}

// SIGRTMIN, SIGRTMIN+1 and SIGRTMAX, each raised and handled.
int real_time()
{
    for (int sig : {SIGRTMIN, SIGRTMIN + 1, SIGRTMAX}) {
        install(sig, quiet);
        raise(sig);
    }
    return 0;
}

// SIGALRM raised and sent with kill, which are no ticks, then one tick of the timer.
int alarm_not_ticks()
{
    install(SIGALRM, quiet);
    raise(SIGALRM);
    kill(getpid(), SIGALRM);
    struct itimerval once {};
    once.it_value.tv_usec = 50000;
    setitimer(ITIMER_REAL, &once, nullptr);
    pause();
    return 0;
}

// SIGUSR1 sent twice while blocked, one delivery as it is let in; then sent again.
int twice_while_blocked()
{
    install(SIGUSR1, on_usr1);
    block(SIGUSR1);
    kill(getpid(), SIGUSR1);
    kill(getpid(), SIGUSR1);
    block(SIGUSR1, SIG_UNBLOCK);
    nap(50);
    kill(getpid(), SIGUSR1);
    return 0;
}

// SIGHUP ignored and SIGUSR1 caught, both blocked and pending, let in by one
// sigsuspend: the kernel ignores SIGHUP, and SIGUSR1's handler cuts the wait short.
int two_deliveries()
{
    signal(SIGHUP, SIG_IGN);
    install(SIGUSR1, on_usr1);
    block(SIGHUP);
    block(SIGUSR1);
    raise(SIGHUP);
    raise(SIGUSR1);
    sigset_t none;
    sigemptyset(&none);
    int got = sigsuspend(&none);
    std::printf("sigsuspend %d: %s\n", got, std::strerror(errno));
    return 0;
}

sigjmp_buf back;

void jump_back(int)
{
    raise(SIGQUIT);  // held: the handler's mask blocks it
    siglongjmp(back, 1);
}

// A SIGINT handler whose mask holds SIGQUIT, raised inside it, left by siglongjmp,
// which lets SIGQUIT in.
int jump_lets_in()
{
    install(SIGINT, jump_back, 0, SIGQUIT);
    install(SIGQUIT, on_usr2);
    if (sigsetjmp(back, 1) == 0)
        raise(SIGINT);
    say("back\n");
    return 0;
}

int ticks_seen = 0;

void tick_says(int)
{
    char text[32];
    std::snprintf(text, sizeof text, "tick %d\n", ++ticks_seen);
    say(text);
}

// Six handler runs 20 ms apart, each writing its own line.
int close_ticks()
{
    install(SIGALRM, tick_says);
    struct itimerval every {};
    every.it_interval.tv_usec = every.it_value.tv_usec = 20000;
    setitimer(ITIMER_REAL, &every, nullptr);
    while (ticks_seen < 6)
        pause();
    return 0;
}

volatile sig_atomic_t quit_seen = 0;

void on_quit(int)
{
    quit_seen = 1;
    say("quit\n");
}

// SIGINT blocked, a 50 ms timer's ticks, SIGQUIT caught: the test presses the
// interrupt key, then the quit key; the main flow, its quit handler run and three
// more ticks seen, lets SIGINT in, which ends it.
int keys_between()
{
    install(SIGALRM, quiet);
    install(SIGQUIT, on_quit);
    block(SIGINT);
    struct itimerval every {};
    every.it_interval.tv_usec = every.it_value.tv_usec = 50000;
    setitimer(ITIMER_REAL, &every, nullptr);
    say("ready\n");
    sigset_t all_but_int;
    sigemptyset(&all_but_int);
    sigaddset(&all_but_int, SIGINT);
    sigset_t quit_pending;
    do {
        sigsuspend(&all_but_int);
        sigpending(&quit_pending);
    } while (!quit_seen || !sigismember(&quit_pending, SIGINT));
    for (int k = 0; k < 3; ++k)
        pause();
    block(SIGINT, SIG_UNBLOCK);
    return 0;
}

// Much output, more than the terminal holds at once, then a stop by SIGSTOP right
// after it; once continued, a last word.
int stop_after_output()
{
    static char lines[1000][80];
    for (auto& line : lines) {
        std::memset(line, 'x', sizeof line - 1);
        line[sizeof line - 1] = '\n';
    }
    (void)!write(1, lines, sizeof lines);
    say("the last line before its stop\n");
    raise(SIGSTOP);
    say("continued\n");
    return 0;
}

struct Story {
    const char* name;
    int (*run)();
};

}  // namespace

int main(int argc, char** argv)
{
    const Story stories[] = {
        {"sleep_through_sigchld", sleep_through_sigchld},
        {"read_restarted", [] { return read_through(true); }},
        {"read_cut_short", [] { return read_through(false); }},
        {"write_through", write_through},
        {"ignored_sigpipe", ignored_sigpipe},
        {"thread_kill", thread_kill},
        {"stop_and_kill_child", stop_and_kill_child},
        {"exec_child", after_exec},
        {"real_time", real_time},
        {"alarm_not_ticks", alarm_not_ticks},
        {"twice_while_blocked", twice_while_blocked},
        {"two_deliveries", two_deliveries},
        {"jump_lets_in", jump_lets_in},
        {"close_ticks", close_ticks},
        {"keys_between", keys_between},
        {"stop_after_output", stop_after_output},
    };
    if (argc == 2 && std::strcmp(argv[1], "exec") == 0)
        return exec_child(argv[0]);
    for (const Story& s : stories)
        if (argc == 2 && std::strcmp(argv[1], s.name) == 0)
            return s.run();
    std::fprintf(stderr, "usage: signal_stories exec|STORY\n");
    return 2;
}
