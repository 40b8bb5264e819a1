// Benchmark of the suite: tick fidelity, CPU, terminal traffic and memory of the
// timed programs, and the listing throughput of userlist. Prints one table.
//
//   bench [--reps N] [--window SECONDS] [--no-load] [--steps FILE]
//
// --steps writes every measured step interval to FILE, and the series they belong to
// to FILE.series, for bench/plot-steps.sh to draw.
//
// Each animation runs on a 24x80 pseudo-terminal drained into the emulator, as
// the tests run it; its steps are counted afterwards from what the terminal
// showed. Everything is measured a second time with one busy process per core.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "command_line.h"
#include "figures.h"
#include "program_run.h"
#include "screen_replay.h"

using namespace std::chrono_literals;
using harness::Clock;
using harness::seconds;

namespace {

struct Options {
    int reps = 3;
    double window = 5.0;
    bool with_load = true;
    std::string steps_file;
};

struct Case {
    std::string label;
    std::string program;
    std::string keys;            // sent before the window opens
    double settle;               // seconds between the keys and the window
    std::vector<double> periods; // seconds per step of each moving axis
    harness::Finder find;
    bool parks = false;          // the step parks the cursor in the corner
};

struct Sample {
    double fidelity = 0;
    double cpu_percent = 0;
    double bytes_per_step = 0;
    double least_per_step = 0;
    long rss_kb = 0;
    std::vector<std::vector<double>> intervals;  // seconds between steps, per moving axis
};

// The step intervals of one moving axis of one run, over all its repetitions.
struct Series {
    std::string label;
    double nominal = 0;  // seconds
    std::vector<double> idle, busy;
};
std::vector<Series> step_series;

Series& series_named(const std::string& label, double nominal)
{
    for (auto& s : step_series)
        if (s.label == label)
            return s;
    step_series.push_back({label, nominal, {}, {}});
    return step_series.back();
}

void keep_intervals(const std::string& label, const std::vector<double>& periods,
                    const std::vector<Sample>& samples, bool busy)
{
    for (size_t a = 0; a < periods.size(); ++a) {
        // The plot's labels leave out the table's remarks in brackets.
        std::string name = label.substr(0, label.find(" ("));
        if (periods.size() > 1)
            name += a == 0 ? ", columns" : ", rows";
        Series& series = series_named(name, periods[a]);
        for (const auto& sample : samples)
            if (a < sample.intervals.size())
                for (double v : sample.intervals[a])
                    (busy ? series.busy : series.idle).push_back(v);
    }
}

// The two files of --steps, opened before the long run so that a path that
// cannot be written fails at once, and an old file is not left to be drawn.
struct StepsFiles {
    std::string path;
    std::ofstream data, names;
};

bool open_steps(StepsFiles& f, const std::string& path)
{
    f.path = path;
    for (auto [file, name] : {std::pair{&f.data, path}, std::pair{&f.names, path + ".series"}}) {
        errno = 0;
        file->open(name);
        if (!file->is_open()) {
            std::fprintf(stderr, "bench: cannot write %s: %s\n", name.c_str(),
                         errno ? std::strerror(errno) : "cannot open");
            return false;
        }
    }
    return true;
}

// False when either file could not be written in full, its flush on closing too.
bool write_steps(StepsFiles& f)
{
    auto& data = f.data;
    auto& names = f.names;
    data << "# series load(0 idle, 1 busy) interval_ms\n";
    data.setf(std::ios::fixed);
    data.precision(3);  // microseconds, as fine as the arrival times mean anything
    names << "# series nominal_ms longest_idle_ms longest_busy_ms \"label\"\n";
    auto longest = [](const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); };
    for (size_t i = 0; i < step_series.size(); ++i) {
        const auto& s = step_series[i];
        names << i + 1 << ' ' << s.nominal * 1000 << ' ' << longest(s.idle) * 1000 << ' ' << longest(s.busy) * 1000
              << " \"" << s.label << "\"\n";
        for (double v : s.idle)
            data << i + 1 << " 0 " << v * 1000 << '\n';
        for (double v : s.busy)
            data << i + 1 << " 1 " << v * 1000 << '\n';
    }
    data.close();
    names.close();
    bool ok = true;
    if (data.fail()) {
        std::fprintf(stderr, "bench: cannot write %s\n", f.path.c_str());
        ok = false;
    }
    if (names.fail()) {
        std::fprintf(stderr, "bench: cannot write %s.series\n", f.path.c_str());
        ok = false;
    }
    return ok;
}


// Time the process has spent on a processor, in seconds (nanosecond resolution).
double run_time(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
    unsigned long long ns = 0;
    f >> ns;
    return static_cast<double>(ns) / 1e9;
}

// The least a step could send: its changed cells, and a cursor address to
// each span of them; a step that parks the cursor in the bottom-right corner
// needs one address more.
double least_bytes(const harness::Place& p, bool parks)
{
    return p.changed_cells + p.cursor_move_bytes + (parks ? harness::cursor_address_length(23, 79) : 0);
}

Sample measure_animation(const Case& c, const Options& o)
{
    harness::Program run(c.program, {.rows = 24, .cols = 80});
    run.wait_for([&] { return run.alt_screen(); }, 5s);
    std::this_thread::sleep_for(300ms);
    for (char k : c.keys) {
        run.send(std::string(1, k));
        std::this_thread::sleep_for(5ms);  // one signal per key for the signal-driven reader
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(c.settle));

    auto t0 = run.elapsed();
    double cpu0 = run_time(run.pid());
    std::this_thread::sleep_for(std::chrono::duration<double>(o.window));
    auto t1 = run.elapsed();
    double cpu1 = run_time(run.pid());
    long rss = peak_rss_kb(run.pid());
    run.send("Q");
    auto end = run.wait_exit(10s);

    Sample s;
    harness::ScreenReplay replay(24, 80, c.find);
    replay.update(run);
    // Steps axis by axis (a diagonal step moves both), and the rate of each
    // over the span from its first to its last step in the window, so the
    // phase at which the window opens and closes does not count.
    std::vector<std::vector<Clock::duration>> axis_steps(2);
    int drawn = 0;     // screen updates, each with its bytes
    double least = 0;
    const auto& places = replay.places();
    for (size_t i = 1; i < places.size(); ++i) {
        const auto& p = places[i];
        if (p.at <= t0 || p.at > t1)
            continue;
        if (p.row != places[i - 1].row)
            axis_steps[0].push_back(p.at);
        if (p.col != places[i - 1].col)
            axis_steps[1].push_back(p.at);
        least += least_bytes(p, c.parks);
        ++drawn;
    }
    // Periods are given column axis first for the ball; the message moves on columns only.
    s.fidelity = 0;
    bool first = true;
    for (size_t a = 0; a < c.periods.size(); ++a) {
        const auto& times = axis_steps[c.periods.size() == 1 ? 1 : 1 - a];
        double f = times.size() < 2 ? 0 : (times.size() - 1) * c.periods[a] / seconds(times.back() - times.front());
        std::vector<double> gaps;
        for (size_t i = 1; i < times.size(); ++i)
            gaps.push_back(seconds(times[i] - times[i - 1]));
        s.intervals.push_back(gaps);
        s.fidelity = first ? f : std::min(s.fidelity, f);
        first = false;
    }
    size_t bytes = 0;
    for (const auto& ch : run.terminal_chunks())
        if (ch.at > t0 && ch.at <= t1)
            bytes += ch.bytes.size();
    s.cpu_percent = 100.0 * (cpu1 - cpu0) / seconds(t1 - t0);
    s.bytes_per_step = drawn ? static_cast<double>(bytes) / drawn : 0;
    s.least_per_step = drawn ? least / drawn : 0;
    s.rss_kb = end ? rss : 0;
    return s;
}

Sample measure_countoff()
{
    harness::Program run("countoff", {.output = harness::Output::pipe});
    long rss = 0;
    run.wait_for([&] {
        rss = std::max(rss, peak_rss_kb(run.pid()));
        return !run.running();
    }, 20s);
    auto end = run.wait_exit(20s);
    Sample s;
    if (!end)
        return s;
    auto chunks = run.stdout_chunks();
    auto at = harness::arrival_times(chunks, {"10 ..", "0 ..DONE!"});
    // 11 ticks promised in 5.5 s; the rate observed over the same ticks.
    s.fidelity = at.size() == 2 ? 5.5 / seconds(at[1]) : 0;
    s.cpu_percent = 100.0 * end->cpu_seconds / seconds(end->at);
    size_t bytes = run.stdout_output().size();
    s.bytes_per_step = bytes / 11.0;
    s.least_per_step = s.bytes_per_step;
    s.rss_kb = rss;
    std::vector<std::string> numbers;
    for (int n = 10; n >= 0; --n)
        numbers.push_back(std::to_string(n) + " ..");
    auto ticks = harness::arrival_times(chunks, numbers);
    s.intervals.emplace_back();
    for (size_t i = 1; i < ticks.size(); ++i)
        s.intervals[0].push_back(seconds(ticks[i] - ticks[i - 1]));
    return s;
}

std::vector<Case> cases()
{
    const harness::Finder ball = harness::find_lone(U'o');
    const harness::Finder message = harness::find_text(10, U"hello");
    return {
        {"ballbox, start periods (5 and 8 ticks)", "ballbox", "", 0.5, {0.100, 0.160}, ball, true},
        {"ballbox, both periods 1 tick", "ballbox", "ffffFFFFFFF", 1.0, {0.020, 0.020}, ball, true},
        {"marquee, 200 ms", "marquee", "", 0.5, {0.200}, message},
        {"marquee, 1 ms", "marquee", "fffffff", 0.5, {0.001}, message},
        {"marquee_sigio, 200 ms", "marquee_sigio", "", 0.5, {0.200}, message},
        {"marquee_queued, 200 ms", "marquee_queued", "", 0.5, {0.200}, message},
        {"marquee_queued, 10 ms", "marquee_queued", std::string(19, '-'), 0.5, {0.010}, message},
    };
}

void print_animation_row(const std::string& label, const std::vector<Sample>& samples)
{
    std::vector<double> fid, cpu, bps, least, rss;
    for (const auto& s : samples) {
        fid.push_back(s.fidelity);
        cpu.push_back(s.cpu_percent);
        bps.push_back(s.bytes_per_step);
        least.push_back(s.least_per_step);
        rss.push_back(static_cast<double>(s.rss_kb));
    }
    std::printf("| %-40s | %-20s | %-20s | %-18s | %6.1f | %8.0f |\n", label.c_str(), spread(fid, 3).c_str(),
                spread(cpu, 2).c_str(), spread(bps, 1).c_str(), median(least), median(rss));
    std::fflush(stdout);
}

void animation_table(const Options& o, bool busy)
{
    std::printf("| %-40s | %-20s | %-20s | %-18s | %6s | %8s |\n", "run", "fidelity", "CPU % of a core",
                "bytes/step", "least", "RSS KiB");
    std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(42, '-').c_str(), std::string(22, '-').c_str(),
                std::string(22, '-').c_str(), std::string(20, '-').c_str(), std::string(8, '-').c_str(),
                std::string(10, '-').c_str());
    std::vector<Sample> samples;
    for (int i = 0; i < o.reps; ++i)
        samples.push_back(measure_countoff());
    print_animation_row("countoff, 500 ms (11 ticks in 5.5 s)", samples);
    keep_intervals("countoff, 500 ms", {0.5}, samples, busy);
    for (const auto& c : cases()) {
        if (access(harness::program_path(c.program).c_str(), X_OK) != 0) {
            std::printf("| %-40s | not built |\n", c.label.c_str());
            continue;
        }
        samples.clear();
        for (int i = 0; i < o.reps; ++i)
            samples.push_back(measure_animation(c, o));
        print_animation_row(c.label, samples);
        keep_intervals(c.label, c.periods, samples, busy);
    }
}

// --- userlist ---

void write_records(const std::string& path, long count)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    char rec[384];
    const short types[] = {7, 7, 8, 1, 7, 6, 2, 7};
    for (long i = 0; i < count; ++i) {
        std::memset(rec, 0, sizeof rec);
        short type = types[i % 8];
        std::memcpy(rec, &type, 2);
        std::snprintf(rec + 8, 32, "pts/%ld", i % 1000);
        std::snprintf(rec + 44, 32, "user%07ld", i);
        int secs = static_cast<int>(1700000000 + i);
        std::memcpy(rec + 340, &secs, 4);
        f.write(rec, sizeof rec);
    }
}

double time_userlist(const std::string& out_path)
{
    auto t0 = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        std::string path = harness::program_path("userlist");
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return seconds(Clock::now() - t0);
}

double time_read_floor(const std::string& path)
{
    auto t0 = Clock::now();
    int fd = open(path.c_str(), O_RDONLY);
    char rec[384];
    while (read(fd, rec, sizeof rec) == static_cast<ssize_t>(sizeof rec)) {
    }
    close(fd);
    return seconds(Clock::now() - t0);
}

// The login-record file lives at a fixed path; a private mount namespace with a
// fresh /run lets the benchmark place its own files there.
bool private_run_dir()
{
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", "/run", "tmpfs", 0, "size=1g") == 0;
}

void userlist_table(const Options& o, bool have_namespace)
{
    std::printf("\n| %-10s | %-22s | %-14s | %-22s | %-10s |\n", "records", "userlist s", "records/s",
                "floor s (384-byte reads)", "ratio");
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(12, '-').c_str(), std::string(24, '-').c_str(),
                std::string(16, '-').c_str(), std::string(24, '-').c_str(), std::string(12, '-').c_str());
    if (!have_namespace || access(harness::program_path("userlist").c_str(), X_OK) != 0) {
        std::printf("| skipped: %s |\n", have_namespace ? "userlist not built" : "needs root for a private mount namespace");
        return;
    }
    for (long n : {1000L, 100000L, 1000000L}) {
        write_records("/run/utmp", n);
        std::vector<double> prog, floor;
        time_read_floor("/run/utmp");  // warm the page cache alike for both
        for (int i = 0; i < o.reps; ++i) {
            prog.push_back(time_userlist("/tmp/userlist-bench.out"));
            floor.push_back(time_read_floor("/run/utmp"));
        }
        double p = median(prog), f = median(floor);
        std::printf("| %-10ld | %-22s | %-14.0f | %-22s | %-10.2f |\n", n, spread(prog, 4).c_str(), n / p,
                    spread(floor, 4).c_str(), p / f);
        std::fflush(stdout);
    }
    unlink("/tmp/userlist-bench.out");
}

std::vector<pid_t> start_load()
{
    std::vector<pid_t> busy;
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    for (long i = 0; i < n; ++i) {
        pid_t p = fork();
        if (p == 0) {
            volatile unsigned long x = 0;
            while (true)
                x = x + 1;
        }
        busy.push_back(p);
    }
    return busy;
}

void stop_load(const std::vector<pid_t>& busy)
{
    for (pid_t p : busy)
        kill(p, SIGKILL);
    for (pid_t p : busy)
        waitpid(p, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    const std::vector<Option> options = {
        {"--reps", "N", [&](const char* v) { o.reps = std::max(1, std::atoi(v)); }},
        {"--window", "SECONDS", [&](const char* v) { o.window = std::max(1.0, std::atof(v)); }},
        {"--no-load", nullptr, [&](const char*) { o.with_load = false; }},
        {"--steps", "FILE", [&](const char* v) { o.steps_file = v; }},
    };
    if (!read_options(argc, argv, options))
        return 2;
    StepsFiles steps;
    if (!o.steps_file.empty() && !open_steps(steps, o.steps_file))
        return 1;
    bool have_namespace = private_run_dir();
    double load1 = 0;
    std::ifstream("/proc/loadavg") >> load1;
    std::printf("# %ld cores, load average %.2f at the start; %d runs each, %.1f s windows; median (min-max)\n\n",
                sysconf(_SC_NPROCESSORS_ONLN), load1, o.reps, o.window);

    std::printf("## Idle machine\n\n");
    animation_table(o, false);
    userlist_table(o, have_namespace);

    if (o.with_load) {
        std::printf("\n## Busy machine (one busy process per core)\n\n");
        auto busy = start_load();
        animation_table(o, true);
        userlist_table(o, have_namespace);
        stop_load(busy);
    }
    if (!o.steps_file.empty() && !write_steps(steps))
        return 1;
    return 0;
}
