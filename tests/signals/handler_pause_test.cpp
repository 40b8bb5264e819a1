// The pause in each handler of intmask and typeback, bounded from both sides.
// The program runs under strace, which stamps each write and sleep as it
// enters the call (-ttt) and times each call (-T). A stamp is taken while
// the program is held at the call's entry, so the span from the handler's
// first line to its last can only come out longer than the real pause,
// never shorter: a short pause fails at once. A long one fails too, with
// what a loaded machine adds (a late wake-up) well inside a fifth of it.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fault_injection.h"
#include "line_program.h"
#include "program_run.h"

using namespace std::chrono_literals;
using harness::Output;
using harness::Program;
using line_program::wait_stdout;

namespace {

const bool cores_off = line_program::turn_off_core_files();

// One finished call of the trace.
struct Call {
    double at;         // when it was entered, in seconds
    std::string name;  // "write", "clock_nanosleep"
    std::string args;
    double took;       // seconds inside it
};

std::vector<Call> calls_in(const std::string& trace)
{
    // "PID STAMP name(args) = result <took>"; signals and resumptions left out.
    static const std::regex line(R"(^(?:\d+\s+)?(\d+\.\d+)\s+(\w+)\((.*)\)\s+=\s+.*<(\d+\.\d+)>$)");
    std::vector<Call> out;
    std::istringstream lines(trace);
    for (std::string l; std::getline(lines, l);) {
        std::smatch m;
        if (std::regex_match(l, m, line))
            out.push_back({std::stod(m[1]), m[2], m[3], std::stod(m[4])});
    }
    return out;
}

bool is_sleep(const Call& c) { return c.name == "clock_nanosleep" || c.name == "nanosleep"; }

// The first write at or after from that carries text; calls.size() if none.
size_t write_of(const std::vector<Call>& calls, const std::string& text, size_t from = 0)
{
    for (size_t i = from; i < calls.size(); ++i)
        if (calls[i].name == "write" && calls[i].args.find(text) != std::string::npos)
            return i;
    return calls.size();
}

// Seconds the calls between two writes slept, as asked in their arguments.
double asked_between(const std::vector<Call>& calls, size_t first, size_t last)
{
    static const std::regex asked(R"(tv_sec=(\d+), tv_nsec=(\d+))");
    double sum = 0;
    for (size_t i = first + 1; i < last; ++i) {
        std::smatch m;
        if (is_sleep(calls[i]) && std::regex_search(calls[i].args, m, asked))
            sum += std::stod(m[1]) + std::stod(m[2]) / 1e9;
    }
    return sum;
}

int sleeps_between(const std::vector<Call>& calls, size_t first, size_t last)
{
    int n = 0;
    for (size_t i = first + 1; i < last; ++i)
        n += is_sleep(calls[i]);
    return n;
}

// The system call the traced program is in now (-1 if none or gone).
long syscall_of(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    return (f >> number) ? number : -1;
}

struct PauseCase {
    const char* name;
    const char* program;
    std::function<void(Program&)> ready;  // handlers installed
    std::string key;                      // the handler's signal
    std::string first, last;              // its two lines, as written
    double pause;
    // Pressed inside the first handler's pause: the handler measured is then
    // this one's, and the first must leave at once after it.
    std::string inner_key{};
    std::string inner_first{}, inner_last{};
    double inner_pause = 0;
};

void PrintTo(const PauseCase& c, std::ostream* os) { *os << c.name; }

void intmask_ready(Program& run)
{
    run.send("ready\n");
    ASSERT_TRUE(wait_stdout(run, "input: ready\n")) << run.stdout_output();
}

void typeback_ready(Program& run)
{
    ASSERT_TRUE(wait_stdout(run, "Type a message\n")) << run.stdout_output();
}

const char interrupt[] = "\x03", quit[] = "\x1c";
const char int_first[] = " Received signal 2 .. waiting", int_last[] = "  Leaving inthandler ";
const char quit_first[] = " Received signal 3 .. waiting", quit_last[] = "  Leaving quithandler ";

class HandlerPause : public testing::TestWithParam<PauseCase> {};

TEST_P(HandlerPause, LastsAsLongAsItShouldNoLongerNoShorter)
{
    const PauseCase& c = GetParam();
    harness::TempFile trace("");
    auto options = harness::under_strace(c.program, {"trace=write,clock_nanosleep,nanosleep"},
                                         {.output = Output::pipe}, {.log = trace.path()});
    options.args.insert(options.args.begin(), {"-ttt", "-T"});
    Program run(c.program, options);
    c.ready(run);
    if (HasFatalFailure())
        return;
    run.send(c.key);
    std::string last = c.last;
    if (!c.inner_key.empty()) {
        ASSERT_TRUE(wait_stdout(run, c.first)) << run.stdout_output();
        pid_t traced = harness::traced_program(run.pid());
        ASSERT_TRUE(run.wait_for([&] { return syscall_of(traced) == line_program::syscall_clock_nanosleep; }, 5s))
            << "the first handler never slept";
        run.send(c.inner_key);
    }
    ASSERT_TRUE(wait_stdout(run, last + "\n", 15s)) << run.stdout_output();
    // The trace is whole once the program has ended.
    run.send(std::string(c.program) == "typeback" ? "quit\n" : quit);
    ASSERT_TRUE(run.wait_exit(10s)) << run.stdout_output();

    auto calls = calls_in(trace.text());
    std::string first = c.inner_key.empty() ? c.first : c.inner_first;
    std::string measured_last = c.inner_key.empty() ? c.last : c.inner_last;
    double pause = c.inner_key.empty() ? c.pause : c.inner_pause;
    size_t begin = write_of(calls, first);
    size_t end = write_of(calls, measured_last, begin);
    ASSERT_LT(end, calls.size()) << "the handler's two lines not in the trace:\n" << trace.text();

    double span = calls[end].at - calls[begin].at;
    EXPECT_GE(span, pause * 0.95) << "the pause cut short\n" << trace.text();
    EXPECT_LT(span, pause * 1.2) << "the pause drawn out\n" << trace.text();
    EXPECT_NEAR(asked_between(calls, begin, end), pause, 0.05) << "the sleep asked for\n" << trace.text();

    if (!c.inner_key.empty()) {
        // The first handler, its pause cut short, leaves without sleeping again.
        size_t outer_end = write_of(calls, c.last, end);
        ASSERT_LT(outer_end, calls.size()) << trace.text();
        EXPECT_EQ(sleeps_between(calls, end, outer_end), 0) << "the cut pause resumed\n" << trace.text();
        EXPECT_LT(calls[outer_end].at - calls[end].at, 0.5) << trace.text();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, HandlerPause,
    testing::Values(
        PauseCase{"IntmaskInterrupt", "intmask", intmask_ready, interrupt, "Called with signal 2",
                  "done handling signal 2", 2.0},
        PauseCase{"TypebackInterrupt", "typeback", typeback_ready, interrupt, int_first, int_last, 2.0},
        PauseCase{"TypebackQuit", "typeback", typeback_ready, quit, quit_first, quit_last, 3.0},
        PauseCase{"TypebackQuitDuringInterrupt", "typeback", typeback_ready, interrupt, int_first, int_last, 2.0,
                  quit, quit_first, quit_last, 3.0},
        PauseCase{"TypebackInterruptDuringQuit", "typeback", typeback_ready, quit, quit_first, quit_last, 3.0,
                  interrupt, int_first, int_last, 2.0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
