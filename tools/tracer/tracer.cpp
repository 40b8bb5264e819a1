// signal-tracer: runs a program under strace on a pseudo-terminal of its own, held
// between you and your terminal, so that it sees every key you type and when.
// When the program ends it writes the run's timeline as text (DIR/NAME.txt, and
// prints it), as trace events (DIR/NAME.json), and draws it (DIR/NAME.svg, with
// gnuplot). It follows every process and thread the program starts.
//
//   signal-tracer [--out DIR] PROGRAM              one of the suite's programs, from the tracer's folder
//   signal-tracer [--out DIR] -- COMMAND [ARG...]  any program
//
// DIR is build/trace unless given. The trace and the keys are kept beside the
// timeline (NAME.strace, NAME.keys). While the program runs your terminal is in
// raw mode: the interrupt, quit and suspend keys go through to the program's
// terminal, which makes its signals of them as yours would. A program stopped by
// the suspend key has no shell of its own to say fg: the next key you press
// continues it (SIGCONT), and goes no further.
//
// Exits as a shell would: with the program's own status, 128 + n where signal n
// ended it; 127 (not found) or 126 (cannot run) where it cannot start, said at once
// and with no files written. 1, with a message and no files, for a run the tracer
// turns down, as soon as the trace shows it (the program is ended then); 125 for the
// tracer's own failures (a file it cannot write, gnuplot); 2 for a wrong command
// line. Ended by SIGTERM or SIGHUP, it ends the program, writes what it has, and
// ends by that signal.

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "blocking.h"
#include "plot_script.h"
#include "pseudo_terminal.h"
#include "terminal_track.h"
#include "timeline.h"
#include "timeline_text.h"
#include "timeline_trace.h"
#include "typed_keys.h"
#include "under_strace.h"
#include "whole_file.h"
#include "write_all.h"

namespace {

volatile sig_atomic_t resized = 0, ended = 0, ended_by = 0;

void note_resize(int) { resized = 1; }
void note_end(int sig)
{
    ended = 1;
    ended_by = sig;
}

int usage()
{
    std::fprintf(stderr, "usage: signal-tracer [--out DIR] PROGRAM\n       signal-tracer [--out DIR] -- COMMAND [ARG...]\n");
    return 2;
}

// The tracer's own failures end it with 125 unless said otherwise.
int fail(const std::string& what, int status = 125)
{
    std::fprintf(stderr, "signal-tracer: %s\n", what.c_str());
    return status;
}

// The trace as strace writes it, read a line at a time: whether the run is one the
// tracer can read, and whether its program is stopped now.
class Watched {
public:
    explicit Watched(std::string log) : log_(std::move(log)) {}
    // False, with why, once the trace cannot be read.
    bool follow(std::string& why)
    {
        std::ifstream in(log_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(read_));
        std::string more((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        read_ += more.size();
        return trace_.more(more, why);
    }
    timeline::LiveTrace& trace() { return trace_; }
    const timeline::LiveTrace& trace() const { return trace_; }

private:
    std::string log_;
    size_t read_ = 0;
    timeline::LiveTrace trace_;
};

// The terminal's session leader: runs strace, and so the program, as a job in a
// process group of its own in the foreground, as a shell does. A group with no
// parent in another group of its session is orphaned, and the kernel ignores a
// stop signal (the suspend key's) sent to it. Ends as the job ended.
[[noreturn]] void run_as_job(std::vector<char*>& args, std::vector<char*>& env)
{
    pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        sigset_t was = block_signals({SIGTTOU});  // a group not yet in the foreground may take it
        tcsetpgrp(0, getpgrp());
        restore_mask(was);
        execve(args[0], args.data(), env.data());
        _exit(127);
    }
    int status = 0;
    while (job > 0 && waitpid(job, &status, 0) == -1 && errno == EINTR) {
    }
    // As a shell says it: the job's status, or 128 and the signal that ended it.
    _exit(job <= 0 ? 125 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

struct Run {
    std::vector<terminal_run::Keypress> keys;
    bool ok = false;
    int status = 0;          // the session leader's: the program's, as a shell says it
    std::string turned_down;  // why the trace cannot be read, once it could not
};

// Relays between our terminal and the program's until the session leader has ended,
// or the trace shows a run the tracer cannot read: then the job is ended at once.
Run relay(int master, pid_t leader, Watched& watched)
{
    Run run;
    bool told = false;  // of the stop the program is in now
    bool input_open = true;
    char buf[4096];
    pid_t job = -1;  // strace's process group, the program's with it
    while (true) {
        if (job <= 0)
            job = terminal_run::traced_program(leader);
        if (resized) {
            resized = 0;
            struct winsize ws {};
            if (ioctl(0, TIOCGWINSZ, &ws) == 0)
                ioctl(master, TIOCSWINSZ, &ws);
        }
        if (ended == 1 && job > 0) {
            ended = 2;
            kill(-job, SIGTERM);  // strace keeps the fatal signals blocked; the program's processes take it
        }
        if (waitpid(leader, &run.status, WNOHANG) == leader)
            break;
        if (run.turned_down.empty() && !watched.follow(run.turned_down) && job > 0)
            kill(-job, SIGKILL);
        bool stopped = watched.trace().stopped();
        if (stopped && !told) {
            const char note[] = "\r\n[signal-tracer: the program is stopped; the next key you press continues it]\r\n";
            write_all(1, note, sizeof note - 1);
        }
        told = stopped;
        struct pollfd fds[2] = {{master, POLLIN, 0}, {input_open ? 0 : -1, POLLIN, 0}};
        if (poll(fds, 2, 100) == -1 && errno != EINTR)
            return run;
        if (fds[0].revents & POLLIN) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0)
                write_all(1, buf, static_cast<size_t>(n));
        }
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            ssize_t n = read(0, buf, sizeof buf);
            if (n <= 0) {
                input_open = false;
                struct termios modes {};
                // The end of our input is the end-of-file key at the program's terminal.
                if (tcgetattr(master, &modes) == 0)
                    write_all(master, reinterpret_cast<const char*>(&modes.c_cc[VEOF]), 1);
                continue;
            }
            if (stopped) {
                if (job > 0)
                    kill(-job, SIGCONT);
                continue;
            }
            struct termios modes {};
            tcgetattr(master, &modes);  // a pseudo-terminal's master reads its slave's modes
            for (auto& k : terminal_run::split_keys(std::chrono::system_clock::now(), {buf, static_cast<size_t>(n)}, modes))
                run.keys.push_back(std::move(k));
            write_all(master, buf, static_cast<size_t>(n));
        }
    }
    // What the program wrote last may still be on its way through the terminal.
    for (;;) {
        struct pollfd fd = {master, POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0)
            break;
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        write_all(1, buf, static_cast<size_t>(n));
    }
    run.ok = true;
    return run;
}


// The file a command names, as execvp would find it; "" with why where none can run.
std::string runnable(const std::string& command, std::string& why, int& status)
{
    std::vector<std::string> tried;
    if (command.find('/') != std::string::npos) {
        tried.push_back(command);
    } else {
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
        for (size_t from = 0;;) {
            size_t colon = dirs.find(':', from);
            std::string dir = dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
            tried.push_back((dir.empty() ? "." : dir) + "/" + command);
            if (colon == std::string::npos)
                break;
            from = colon + 1;
        }
    }
    status = 127;
    why = std::strerror(ENOENT);
    for (const auto& file : tried) {
        struct stat st {};
        if (stat(file.c_str(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0)
            return file;
        status = 126;
        why = std::strerror(S_ISDIR(st.st_mode) ? EISDIR : EACCES);
    }
    return "";
}

// The files of a run the tracer turned down, and the folder if it made it.
void remove_run(const std::vector<std::string>& files, const std::string& made_dir)
{
    for (const auto& f : files)
        std::remove(f.c_str());
    if (!made_dir.empty())
        rmdir(made_dir.c_str());
}

}  // namespace

int main(int argc, char* argv[])
{
    std::string out_dir = "build/trace";
    std::vector<std::string> command;
    int i = 1;
    if (i + 1 < argc && std::strcmp(argv[i], "--out") == 0) {
        out_dir = argv[i + 1];
        i += 2;
    }
    if (i < argc && std::strcmp(argv[i], "--") == 0) {
        command.assign(argv + i + 1, argv + argc);
        if (command.empty())
            return usage();
    } else if (i + 1 == argc && argv[i][0] != '-') {
        // One of the suite's programs, from the folder the tracer itself is in.
        auto here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
        command.push_back((here / argv[i]).string());
        if (std::strchr(argv[i], '/') || access(command[0].c_str(), X_OK) != 0) {
            return fail(std::string("no program ") + argv[i] + " in " + here.string() +
                            " (for any other command: signal-tracer -- COMMAND)", 127);
        }
    } else {
        return usage();
    }
    // A command that cannot start is said at once, as a shell says it, and leaves no files.
    std::string why;
    int cannot = 0;
    std::string file = runnable(command[0], why, cannot);
    if (file.empty())
        return fail(command[0] + ": cannot start it: " + why, cannot);
    std::string name = std::filesystem::path(command[0]).filename().string();
    std::string made_dir = std::filesystem::exists(out_dir) ? "" : out_dir;
    std::error_code made;
    std::filesystem::create_directories(out_dir, made);
    if (made)
        return fail(out_dir + ": " + made.message());
    std::string base = out_dir + "/" + name;
    std::string log = base + ".strace", keys = base + ".keys";
    std::string json = base + ".json", svg = base + ".svg", text = base + ".txt";
    std::fprintf(stderr,
                 "signal-tracer: tracing %s under strace: its signals, handlers, masks, timers, sleeps, waits, reads and writes,\n"
                 "signal-tracer: and its child processes'. Every key goes to it (^C, ^\\ and ^Z too: ^Z stops it, the next key\n"
                 "signal-tracer: continues it); the trace ends when it does. Then: %s, .json and .svg (and .strace, .keys).\n",
                 name.c_str(), text.c_str());

    terminal_run::Command o = timeline::traced({file, {command.begin() + 1, command.end()}}, log);
    std::vector<std::string> argv_s{o.path};
    argv_s.insert(argv_s.end(), o.args.begin(), o.args.end());
    // Ours, with the tracer's entries added or replacing.
    std::vector<std::string> env_s = terminal_run::merged_environment(o.env);

    // The program's terminal: our own terminal's modes and size, if we have one.
    bool at_terminal = isatty(0);
    struct termios ours {};
    struct winsize ws {};
    ws.ws_row = 24;
    ws.ws_col = 80;
    if (at_terminal) {
        tcgetattr(0, &ours);
        ioctl(0, TIOCGWINSZ, &ws);
    }
    int master = -1, slave = -1;
    if (!terminal_run::open_terminal(ws, at_terminal ? &ours : nullptr, master, slave))
        return fail(std::string("openpty: ") + std::strerror(errno));

    std::vector<char*> args = terminal_run::c_strings(argv_s), env = terminal_run::c_strings(env_s);
    pid_t pid = fork();
    if (pid == -1)
        return fail(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        terminal_run::take_terminal(slave, slave, slave, slave);
        run_as_job(args, env);
    }
    close(slave);

    struct sigaction sa {};
    sa.sa_handler = note_resize;
    sigaction(SIGWINCH, &sa, nullptr);
    sa.sa_handler = note_end;
    for (int sig : {SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
    if (at_terminal) {
        struct termios raw = ours;
        cfmakeraw(&raw);
        tcsetattr(0, TCSANOW, &raw);
    }
    Watched watched(log);
    Run run = relay(master, pid, watched);
    if (at_terminal)
        tcsetattr(0, TCSANOW, &ours);
    close(master);
    if (!run.ok)
        return fail(std::string("poll: ") + std::strerror(errno));

    std::vector<timeline::Typed> typed = timeline::typed_from(run.keys);
    timeline::Timeline t;
    // The trace is read once, as it was written: its last lines, written as the
    // program ended, may turn it down too. A second reading, for a handler left by
    // siglongjmp, reads the file again a line at a time.
    std::ifstream again(log, std::ios::binary);
    auto next_line = [&again](std::string& line) { return static_cast<bool>(std::getline(again, line)); };
    bool readable = run.turned_down.empty() && watched.follow(run.turned_down) &&
                    watched.trace().finish(next_line, t, why);
    const timeline::LiveTrace& whole = watched.trace();
    if (!readable) {
        remove_run({log, keys}, made_dir);
        return fail(name + " is turned down: " + (run.turned_down.empty() ? why : run.turned_down) +
                        "\nsignal-tracer: it was ended there, and nothing is written: the tracer draws no run it cannot "
                        "read rightly (docs/tracer.md)",
                    1);
    }
    if (!whole.started()) {
        remove_run({log, keys}, made_dir);
        std::string failure = whole.exec_failure();
        return fail(command[0] + ": cannot start it: " + (failure.empty() ? "strace could not run it" : failure), 126);
    }
    if (!whole_file::write(keys, timeline::keys_file(typed), why))
        return fail(why);
    timeline::add_terminal(t, typed);
    auto events = [&](std::ostream& out) { timeline::write_trace_events(out, t, name); };
    auto lines = [&](std::ostream& out) { timeline::write_text(out, t, name); };
    if (!whole_file::write(json, events, why) || !whole_file::write(text, lines, why))
        return fail(why);
    FILE* plot = popen("gnuplot", "w");
    std::string script = timeline::plot_script(t, name, svg);
    bool drawn = plot && std::fwrite(script.data(), 1, script.size(), plot) == script.size();
    drawn = plot && pclose(plot) == 0 && drawn;
    std::printf("\n");
    std::fflush(stdout);
    std::ifstream written(text, std::ios::binary);
    std::cout << written.rdbuf();
    std::cout.flush();
    std::printf("\n%s and %s written%s\n", text.c_str(), json.c_str(), drawn ? (", and " + svg).c_str() : "");
    std::fflush(stdout);
    if (!drawn)
        return fail("gnuplot could not draw " + svg);
    // Ended by a signal of its own (the window closed, a kill): it ends by that signal too.
    if (ended) {
        signal(ended_by, SIG_DFL);
        raise(ended_by);
    }
    return WIFEXITED(run.status) ? WEXITSTATUS(run.status) : 128 + WTERMSIG(run.status);
}
