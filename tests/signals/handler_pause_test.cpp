// The pause in each handler of intmask and typeback, bounded from both sides.
// The program runs under strace, which stamps each write and sleep as it
// enters the call (-ttt) and times each call (-T). A stamp is taken while
// the program is held at the call's entry, so the span from the handler's
// first line to its last can only come out longer than the real pause,
// never shorter: a short pause fails at once. A long one fails too, with
// what a loaded machine adds (a late wake-up) well inside a fifth of it.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fault_injection.h"
#include "line_program.h"
#include "program_run.h"
#include "timeline.h"

using namespace std::chrono_literals;
using harness::Output;
using harness::Program;
using line_program::wait_stdout;

namespace {

const bool cores_off = line_program::turn_off_core_files();

using timeline::Instant;
using timeline::Kind;
using timeline::Timeline;

double seconds(long long microseconds) { return microseconds / 1e6; }

// The writes of the trace, in order.
std::vector<Instant> writes_in(const Timeline& t)
{
    std::vector<Instant> out;
    for (const auto& i : t.instants)
        if (i.kind == Kind::write)
            out.push_back(i);
    return out;
}

// The first write at or after from that carries text; writes.size() if none.
size_t write_of(const std::vector<Instant>& writes, const std::string& text, size_t from = 0)
{
    for (size_t i = from; i < writes.size(); ++i)
        if (writes[i].text.find(text) != std::string::npos)
            return i;
    return writes.size();
}

// The sleeps entered between two writes: how many, and the seconds they asked for.
struct Slept {
    int sleeps = 0;
    double asked = 0;
};

Slept slept_between(const Timeline& t, const Instant& first, const Instant& last)
{
    Slept slept;
    for (const auto& s : t.spans)
        if (s.kind == Kind::sleep && s.start > first.at && s.start < last.at) {
            ++slept.sleeps;
            slept.asked += seconds(s.asked);
        }
    return slept;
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
                                         {.output = Output::pipe}, {.log = trace.path(), .timed = true});
    Program run(c.program, options);
    c.ready(run);
    if (HasFatalFailure())
        return;
    run.send(c.key);
    std::string last = c.last;
    if (!c.inner_key.empty()) {
        ASSERT_TRUE(wait_stdout(run, c.first)) << run.stdout_output();
        pid_t traced = harness::traced_program(run.pid());
        ASSERT_TRUE(run.wait_for([&] { return harness::current_syscall(traced) == line_program::syscall_clock_nanosleep; }, 5s))
            << "the first handler never slept";
        run.send(c.inner_key);
    }
    ASSERT_TRUE(wait_stdout(run, last + "\n", 15s)) << run.stdout_output();
    // The trace is whole once the program has ended.
    run.send(std::string(c.program) == "typeback" ? "quit\n" : quit);
    ASSERT_TRUE(run.wait_exit(10s)) << run.stdout_output();

    Timeline t;
    std::string why;
    ASSERT_TRUE(timeline::read_strace(trace.text(), t, why)) << why << "\n" << trace.text();
    auto writes = writes_in(t);
    std::string first = c.inner_key.empty() ? c.first : c.inner_first;
    std::string measured_last = c.inner_key.empty() ? c.last : c.inner_last;
    double pause = c.inner_key.empty() ? c.pause : c.inner_pause;
    size_t begin = write_of(writes, first);
    size_t end = write_of(writes, measured_last, begin);
    ASSERT_LT(end, writes.size()) << "the handler's two lines not in the trace:\n" << trace.text();

    double span = seconds(writes[end].at - writes[begin].at);
    EXPECT_GE(span, pause * 0.95) << "the pause cut short\n" << trace.text();
    EXPECT_LT(span, pause * 1.2) << "the pause drawn out\n" << trace.text();
    EXPECT_NEAR(slept_between(t, writes[begin], writes[end]).asked, pause, 0.05) << "the sleep asked for\n"
                                                                               << trace.text();

    if (!c.inner_key.empty()) {
        // The first handler, its pause cut short, leaves without sleeping again.
        size_t outer_end = write_of(writes, c.last, end);
        ASSERT_LT(outer_end, writes.size()) << trace.text();
        EXPECT_EQ(slept_between(t, writes[end], writes[outer_end]).sleeps, 0) << "the cut pause resumed\n"
                                                                             << trace.text();
        EXPECT_LT(seconds(writes[outer_end].at - writes[end].at), 0.5) << trace.text();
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
