// Benchmark of the tracer at length: a run dense in signals (signal_loop) under
// plain strace, then under the tracer, one after the other, at growing counts.
// Prints one table.
//
//   tracer_bench [--reps N] [--raises N,N,...] [--ticks N,N,...] [--keep DIR] [--tracer PATH]
//
// For each run: strace alone, traced as the tracer traces (its own -e list, the
// trace to a file); the tracer's whole run; its own time after the run, from the
// time stamp of strace's last line to the tracer's end, per event and over the
// run's own time under strace (first line to last); its peak resident memory
// (VmHWM, read while it runs); and the sizes of what it wrote. --keep leaves the
// last run's files in DIR; --tracer measures another build of the tracer.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command_line.h"
#include "figures.h"
#include "program_run.h"
#include "timeline_trace.h"

using namespace std::chrono_literals;

namespace {

struct Options {
    int reps = 3;
    std::vector<long> raises{1000, 10000, 100000};
    std::vector<long> ticks{1000, 10000};
    std::string keep;
    std::string tracer = TRACER_PATH;
};

int turned_down = 0;  // runs of the whole benchmark

struct Sample {
    double strace_alone = 0;  // seconds
    double tracer = 0;
    double run = 0;    // the run under the tracer's strace, first line to last
    double after = 0;  // strace's last line to the tracer's end
    long peak_kb = 0;  // the tracer's own
    long tree_peak_kb = 0;  // the largest of it and its children (strace, gnuplot)
    long svg_kb = 0, text_kb = 0, json_kb = 0;
    int turned_down = 0;
    bool ok = false;
    std::string why;
};

long long wall_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Runs argv with no input and its output in files, till it ends: its status,
// wall time, its own peak memory as last read and the tree's from wait4.
struct Ran {
    int status = -1;
    double seconds = 0;
    long long ended_us = 0;
    long peak_kb = 0, tree_peak_kb = 0;
};

Ran run_to_end(std::vector<std::string> argv, std::vector<std::string> env, const std::string& out,
               const std::string& err)
{
    std::vector<char*> args = terminal_run::c_strings(argv), envp = terminal_run::c_strings(env);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        setsid();  // no terminal of ours: as in CI
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    Ran r;
    int status = 0;
    struct rusage use {};
    while (true) {
        pid_t done = wait4(pid, &status, WNOHANG, &use);
        if (done == pid)
            break;
        r.peak_kb = std::max(r.peak_kb, peak_rss_kb(pid));
        std::this_thread::sleep_for(10ms);
    }
    r.ended_us = wall_us();
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.tree_peak_kb = use.ru_maxrss;
    return r;
}

// The time stamps of a trace's first and last lines ("PID SECONDS.MICROS ..."), in microseconds.
bool trace_span(const std::string& path, long long& first, long long& last)
{
    std::ifstream f(path);
    std::string line;
    bool any = false;
    while (std::getline(f, line)) {
        long pid = 0, sec = 0, micro = 0;
        if (std::sscanf(line.c_str(), "%ld %ld.%ld", &pid, &sec, &micro) != 3)
            continue;
        long long at = sec * 1000000LL + micro;
        if (!any)
            first = at;
        last = at;
        any = true;
    }
    return any;
}

long size_kb(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>((st.st_size + 1023) / 1024) : 0;
}

Sample measure(const Options& opt, const std::string& mode, long n, const std::string& dir)
{
    Sample s;
    std::string loop = harness::program_path("signal_loop");
    std::vector<std::string> env = terminal_run::merged_environment({});

    // strace alone, as the tracer runs it, its trace to a file.
    terminal_run::Command o = timeline::traced({loop, {mode, std::to_string(n)}}, dir + "/alone.strace");
    std::vector<std::string> alone{o.path};
    alone.insert(alone.end(), o.args.begin(), o.args.end());
    Ran a = run_to_end(alone, terminal_run::merged_environment(o.env), "/dev/null", dir + "/alone.err");
    if (a.status != 0)
        return s.why = "strace alone ended with " + std::to_string(a.status), s;
    s.strace_alone = a.seconds;
    std::remove((dir + "/alone.strace").c_str());

    // A run the tracer turns down (status 1) is taken again, and counted.
    Ran t;
    for (int tries = 0; tries < 3; ++tries) {
        t = run_to_end({opt.tracer, "--out", dir, "--", loop, mode, std::to_string(n)}, env, dir + "/out",
                       dir + "/err");
        if (t.status != 1)
            break;
        ++s.turned_down;
    }
    if (t.status != 0)
        return s.why = "the tracer ended with " + std::to_string(t.status) + " (" + dir + "/err)", s;
    long long first = 0, last = 0;
    if (!trace_span(dir + "/signal_loop.strace", first, last))
        return s.why = "no trace in " + dir, s;
    s.tracer = t.seconds;
    s.run = (last - first) / 1e6;
    s.after = (t.ended_us - last) / 1e6;
    s.peak_kb = t.peak_kb;
    s.tree_peak_kb = t.tree_peak_kb;
    s.svg_kb = size_kb(dir + "/signal_loop.svg");
    s.text_kb = size_kb(dir + "/signal_loop.txt");
    s.json_kb = size_kb(dir + "/signal_loop.json");
    s.ok = true;
    return s;
}

// One figure of each run.
template <class F>
std::vector<double> each(const std::vector<Sample>& v, F f)
{
    std::vector<double> xs;
    for (const auto& s : v)
        xs.push_back(f(s));
    return xs;
}

std::vector<long> counts(const char* list)
{
    std::vector<long> out;
    std::stringstream s(list);
    std::string item;
    while (std::getline(s, item, ','))
        if (long n = std::atol(item.c_str()); n > 0)
            out.push_back(n);
    return out;
}

void table(const Options& o, const std::string& mode, const std::vector<long>& ns, const std::string& dir)
{
    std::printf("| %-12s | %-20s | %-22s | %-20s | %-18s | %-18s | %-14s | %-10s | %-9s | %-10s | %8s | %9s | %9s |\n",
                (mode + "s").c_str(), "strace alone s", "tracer s", "after the run s", "after µs/signal",
                "after / run", "tracer / alone", "peak MiB", "tree MiB", "KiB/signal", "SVG KiB", "text KiB",
                "JSON KiB");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(14, '-').c_str(),
                std::string(22, '-').c_str(), std::string(24, '-').c_str(), std::string(22, '-').c_str(),
                std::string(20, '-').c_str(), std::string(20, '-').c_str(), std::string(16, '-').c_str(),
                std::string(12, '-').c_str(), std::string(11, '-').c_str(), std::string(12, '-').c_str(),
                std::string(10, '-').c_str(), std::string(11, '-').c_str(), std::string(11, '-').c_str());
    long first_n = 0;
    double first_peak = 0;
    for (long n : ns) {
        std::vector<Sample> samples;
        for (int r = 0; r < o.reps; ++r) {
            Sample s = measure(o, mode, n, dir);
            if (!s.ok) {
                std::printf("| %-12ld | failed: %s |\n", n, s.why.c_str());
                break;
            }
            samples.push_back(s);
            turned_down += s.turned_down;
        }
        if (samples.size() != static_cast<size_t>(o.reps))
            continue;
        double peak = median(each(samples, [](const Sample& s) { return static_cast<double>(s.peak_kb); }));
        // The memory each signal more takes, from the smallest run up.
        char per_event[32] = "-";
        if (first_n > 0)
            std::snprintf(per_event, sizeof per_event, "%.2f", (peak - first_peak) / static_cast<double>(n - first_n));
        else
            first_n = n, first_peak = peak;
        std::printf("| %-12ld | %-20s | %-22s | %-20s | %-18s | %-18s | %-14.2f | %-10.1f | %-9.1f | %-10s | %8.0f | %9.0f | "
                    "%9.0f |\n",
                    n, spread(each(samples, [](const Sample& s) { return s.strace_alone; }), 2).c_str(),
                    spread(each(samples, [](const Sample& s) { return s.tracer; }), 2).c_str(),
                    spread(each(samples, [](const Sample& s) { return s.after; }), 2).c_str(),
                    spread(each(samples, [n](const Sample& s) { return s.after * 1e6 / static_cast<double>(n); }), 1)
                        .c_str(),
                    spread(each(samples, [](const Sample& s) { return s.after / s.run; }), 2).c_str(),
                    median(each(samples, [](const Sample& s) { return s.tracer / s.strace_alone; })), peak / 1024,
                    median(each(samples, [](const Sample& s) { return static_cast<double>(s.tree_peak_kb); })) / 1024,
                    per_event, median(each(samples, [](const Sample& s) { return static_cast<double>(s.svg_kb); })),
                    median(each(samples, [](const Sample& s) { return static_cast<double>(s.text_kb); })),
                    median(each(samples, [](const Sample& s) { return static_cast<double>(s.json_kb); })));
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    const std::vector<Option> options = {
        {"--reps", "N", [&](const char* v) { o.reps = std::max(1, std::atoi(v)); }},
        {"--raises", "N,N,...", [&](const char* v) { o.raises = counts(v); }},
        {"--ticks", "N,N,...", [&](const char* v) { o.ticks = counts(v); }},
        {"--keep", "DIR", [&](const char* v) { o.keep = v; }},
        {"--tracer", "PATH", [&](const char* v) { o.tracer = v; }},
    };
    if (!read_options(argc, argv, options))
        return 2;
    std::string dir = o.keep;
    if (dir.empty()) {
        char tmpl[] = "/tmp/tracer-bench.XXXXXX";
        if (!mkdtemp(tmpl)) {
            std::perror("mkdtemp");
            return 1;
        }
        dir = tmpl;
    } else {
        std::filesystem::create_directories(dir);
    }
    double load1 = 0;
    std::ifstream("/proc/loadavg") >> load1;
    std::printf("# the tracer: %ld cores, load average %.2f at the start; %d runs each; median (min-max)\n\n",
                sysconf(_SC_NPROCESSORS_ONLN), load1, o.reps);
    if (!o.raises.empty())
        table(o, "raise", o.raises, dir);
    if (!o.ticks.empty()) {
        std::printf("\n");
        table(o, "tick", o.ticks, dir);
    }
    if (turned_down > 0)
        std::printf("\n%d runs turned down by the tracer were taken again\n", turned_down);
    if (o.keep.empty())
        std::filesystem::remove_all(dir);
    return 0;
}
