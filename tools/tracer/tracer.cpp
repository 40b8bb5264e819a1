// signal-tracer: runs a program under strace on a pseudo-terminal of its own, held
// between you and your terminal, so that it sees every key you type and when
// (relay.h). When the program ends it writes the run's timeline as text, as trace
// events and as a picture (printed_text.h, picture_window.h); while it runs, the
// text as it happens (live_text.h). It follows every process and thread the program
// starts, and however it ends nothing of the run is left running (session_leader.h).
// A program stopped by the suspend key has no shell of its own to say fg: the next
// key you press continues it. Its command line, files and exit statuses are
// signal-tracer.1's.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <new>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "live_text.h"
#include "picture_window.h"
#include "plot_script.h"
#include "printed_text.h"
#include "pseudo_terminal.h"
#include "relay.h"
#include "screen_modes.h"
#include "session_leader.h"
#include "terminal_track.h"
#include "timeline.h"
#include "timeline_text.h"
#include "timeline_trace.h"
#include "watched_trace.h"
#include "whole_file.h"

namespace {

const char usage_text[] = "usage: signal-tracer [--out DIR] [--live PATH] [--from SECONDS] [--to SECONDS] PROGRAM\n"
                          "       signal-tracer [--out DIR] [--live PATH] [--from SECONDS] [--to SECONDS] -- COMMAND [ARG...]\n";

int usage()
{
    std::fputs(usage_text, stderr);
    return 2;
}

// "2.5": seconds since the program started, in microseconds; false for anything else.
bool seconds_given(const char* text, long long& us)
{
    char* end = nullptr;
    errno = 0;
    double s = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !(s >= 0) || s > 1e9)
        return false;
    us = std::llround(s * 1e6);
    return true;
}

// The tracer's own failures end it with 125 unless said otherwise.
int fail(const std::string& what, int status = 125)
{
    std::fprintf(stderr, "signal-tracer: %s\n", what.c_str());
    return status;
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
        if (!f.empty())
            std::remove(f.c_str());
    if (!made_dir.empty())
        rmdir(made_dir.c_str());
}

}  // namespace

int main(int argc, char* argv[])
{
    std::string out_dir = "build/trace";
    std::vector<std::string> command;
    timeline::Window asked;  // the stretch the picture draws in detail; its start and as far as it can
    int i = 1;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage_text, stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : fail(std::string("standard output: ") + std::strerror(errno));
    }
    std::string live_path;  // where the text goes as it happens, if not beside the others
    for (; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--out") == 0)
            out_dir = argv[i + 1];
        else if (std::strcmp(argv[i], "--live") == 0)
            live_path = argv[i + 1];
        else if (std::strcmp(argv[i], "--from") == 0 ? !seconds_given(argv[i + 1], asked.from)
                 : std::strcmp(argv[i], "--to") == 0 ? !seconds_given(argv[i + 1], asked.to)
                                                     : true)
            break;
    }
    if (asked.to >= 0 && asked.to <= asked.from)
        return usage();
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
    // The text as it happens: a file to follow from another window (tail -f), or
    // wherever --live names (another window's terminal, say), emptied once the run is ours.
    bool live_beside = live_path.empty();
    int live_fd = live_beside ? -1 : open(live_path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0644);
    if (!live_beside && live_fd == -1)
        return fail(live_path + ": " + std::strerror(errno));
    std::string name = std::filesystem::path(command[0]).filename().string();
    std::string made_dir = std::filesystem::exists(out_dir) ? "" : out_dir;
    std::error_code made;
    std::filesystem::create_directories(out_dir, made);
    if (made)
        return fail(out_dir + ": " + made.message());
    std::string base = out_dir + "/" + name;
    std::string log = base + ".strace", keys = base + ".keys";
    std::string json = base + ".json", svg = base + ".svg", text = base + ".txt";
    // One run at a time writes a program's files in a folder: two strace writing one
    // trace tear each other's lines. The lock is held as long as the session leader
    // lives, which is as long as anything of the run does. The trace is emptied here,
    // not only by strace as it starts: the last run's, read before, would be taken
    // for the start of this one, and this one read from that one's length on.
    int lock = open(log.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (lock == -1)
        return fail(log + ": " + std::strerror(errno));
    if (flock(lock, LOCK_EX | LOCK_NB) == -1) {
        return fail(errno == EWOULDBLOCK ? "another tracer is tracing " + name + " into " + out_dir +
                                               " now; wait for it to end, or give this run a folder of its own (--out DIR)"
                                         : log + ": " + std::strerror(errno));
    }
    if (ftruncate(lock, 0) == -1)
        return fail(log + ": " + std::strerror(errno));
    if (live_beside) {
        live_path = base + ".live.txt";
        live_fd = open(live_path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0644);
    }
    struct stat live_file {};
    if (live_fd == -1 || fstat(live_fd, &live_file) == -1 || (S_ISREG(live_file.st_mode) && ftruncate(live_fd, 0) == -1))
        return fail(live_path + ": " + std::strerror(errno));
    std::fprintf(stderr,
                 "signal-tracer: tracing %s under strace: its signals, handlers, masks, timers, sleeps, waits, reads and writes,\n"
                 "signal-tracer: and its child processes'. Every key goes to it (^C, ^\\ and ^Z too: ^Z stops it, the next key\n"
                 "signal-tracer: continues it); the trace ends when it does. Then: %s, .json and .svg (and .strace, .keys).\n"
                 "signal-tracer: As it happens: %s%s.\n",
                 name.c_str(), text.c_str(), live_beside ? "tail -f " : "", live_path.c_str());

    terminal_run::Command o = timeline::traced({file, {command.begin() + 1, command.end()}}, log, true);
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
    int news[2];
    if (pipe2(news, O_CLOEXEC) == -1)
        return fail(std::string("pipe: ") + std::strerror(errno));
    // Where our output has left the screen, shared with the session leader.
    void* shared = mmap(nullptr, sizeof(tracer::ScreenModes), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        return fail(std::string("mmap: ") + std::strerror(errno));
    auto* screen = new (shared) tracer::ScreenModes;
    tracer::Found found{.input = at_terminal ? fcntl(0, F_DUPFD_CLOEXEC, 3) : -1,
                        .modes = ours,
                        .output = fcntl(1, F_DUPFD_CLOEXEC, 3),
                        .screen = screen};

    std::vector<char*> args = terminal_run::c_strings(argv_s), env = terminal_run::c_strings(env_s);
    pid_t leader = fork();
    if (leader == -1)
        return fail(std::string("fork: ") + std::strerror(errno));
    if (leader == 0) {
        close(master);
        close(news[0]);
        terminal_run::take_terminal(slave, slave, slave, slave);
        tracer::lead_session(args, env, news[1], found);
    }
    close(slave);
    close(news[1]);
    for (int fd : {found.input, found.output})
        if (fd != -1)
            close(fd);

    tracer::catch_signals();
    if (at_terminal) {
        struct termios raw = ours;
        cfmakeraw(&raw);
        tcsetattr(0, TCSANOW, &raw);
    }
    timeline::WatchedTrace watched(log);
    timeline::LiveText live(live_fd, name);
    int live_lost = 0;  // errno of a write of the text as it happens that failed
    auto as_it_happens = [&] {
        if (live_lost == 0 && !live.write(watched.trace()))
            live_lost = errno;
    };
    tracer::Run run = tracer::relay(master, leader, news[0], watched, *screen, as_it_happens);
    // The terminal as we found it, whatever the program left it in.
    tracer::give_back(at_terminal ? 0 : -1, ours, 1, *screen);
    close(master);
    if (!run.failed.empty())
        return fail(run.failed);

    std::vector<timeline::Typed> typed = timeline::typed_from(run.keys);
    timeline::Timeline t;
    // The trace is read once, as it was written: its last lines, written as the
    // program ended, may turn it down too. A second reading, for a handler left by
    // siglongjmp, reads the file again a line at a time.
    std::ifstream again(log, std::ios::binary);
    auto next_line = [&again](std::string& line) { return static_cast<bool>(std::getline(again, line)); };
    bool readable = run.turned_down.empty() && watched.follow(run.turned_down);
    if (readable)
        as_it_happens();  // before the reading's timeline is handed over
    readable = readable && watched.trace().finish(next_line, t, why);
    const timeline::LiveTrace& whole = watched.trace();
    if (!readable) {
        live.close("turned down: " + (run.turned_down.empty() ? why : run.turned_down));
        return fail(name + " is turned down: " + (run.turned_down.empty() ? why : run.turned_down) +
                        "\nsignal-tracer: it was ended there, and nothing is drawn: the tracer draws no run it cannot read "
                        "rightly (docs/tracer.md); strace's own trace is kept in " + log,
                    1);
    }
    if (!whole.started()) {
        remove_run({log, keys, live_beside ? live_path : ""}, made_dir);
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
    std::string script = timeline::plot_script(t, name, svg, asked);
    timeline::Window detail = timeline::detail_window(t, asked);
    char part[160] = "";
    if (detail.from != 0 || detail.to != t.end)
        std::snprintf(part, sizeof part, " (%.3f to %.3f s of %.3f s in detail, the whole run's rates over it)",
                      detail.from / 1e6, detail.to / 1e6, t.end / 1e6);
    bool drawn = plot && std::fwrite(script.data(), 1, script.size(), plot) == script.size();
    drawn = plot && pclose(plot) == 0 && drawn;
    std::printf("\n");
    std::fflush(stdout);
    std::ifstream written(text, std::ios::binary);
    timeline::print_text(written, std::cout, name, text, asked);
    std::cout.flush();
    std::printf("\n%s and %s written%s\n", text.c_str(), json.c_str(), drawn ? (", and " + svg + part).c_str() : "");
    if (live_lost == 0 && !live.close("the run is over; its whole timeline, in order of time: " + text))
        live_lost = errno;
    int print_lost = std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : errno != 0 ? errno : EIO;
    if (!drawn)
        return fail("gnuplot could not draw " + svg);
    // Ended by a signal of its own (the window closed, a kill): it ends by that signal too.
    if (run.ended_by != 0) {
        signal(run.ended_by, SIG_DFL);
        raise(run.ended_by);
    }
    if (run.output_lost != 0)
        return fail(std::string("writing the program's output: ") + std::strerror(run.output_lost) +
                    "; the program was ended as a closed window ends it");
    if (print_lost != 0)
        return fail(std::string("standard output: ") + std::strerror(print_lost));
    if (live_lost != 0)
        return fail(live_path + ": " + std::strerror(live_lost) + "; the text as it happened stops there");
    if (run.status == -1)
        return fail(name + " was ended before its end was seen");
    return WIFEXITED(run.status) ? WEXITSTATUS(run.status) : 128 + WTERMSIG(run.status);
}
