// typeback and intmask run under the tracer on the harness's terminal, the interrupt
// and quit keys pressed as a user presses them; what happened is read from the
// timeline of the run, not from the screen.

#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>

#include "fault_injection.h"
#include "program_run.h"
#include "terminal_track.h"
#include "timeline.h"
#include "timeline_checks.h"
#include "timeline_trace.h"

using namespace std::chrono_literals;
using namespace timeline_checks;

namespace {

bool row_ends(const harness::Program& run, const std::string& text)
{
    for (int r = 0; r < run.rows(); ++r) {
        std::string row = run.row(r);
        row.erase(row.find_last_not_of(' ') + 1);
        if (row.ends_with(text))
            return true;
    }
    return false;
}

// A failing test shows the whole trace it judged.
struct TraceShownOnFailure {
    const harness::TempFile& log;
    ~TraceShownOnFailure()
    {
        if (testing::Test::HasFailure())
            std::cerr << "the trace:\n" << log.text();
    }
};

Timeline read_back(const harness::TempFile& log)
{
    Timeline t;
    std::string why;
    EXPECT_TRUE(timeline::read_strace(log.text(), t, why)) << why;
    return t;
}

constexpr long long ms = 1000;

}  // namespace

TEST(LiveTimeline, TypebackRunsTheQuitHandlerInsideTheInterruptHandlerAndCutsItsSleep)
{
    harness::TempFile log("");
    TraceShownOnFailure shown{log};
    harness::Program run("typeback", harness::running(timeline::traced(harness::command_of("typeback"), log.path())));
    ASSERT_TRUE(run.wait_for([&] { return row_ends(run, "Type a message"); }, 10s)) << run.screen();
    run.interrupt_key();
    ASSERT_TRUE(run.wait_for([&] { return row_ends(run, "Received signal 2 .. waiting"); }, 10s)) << run.screen();
    // The key while the interrupt handler sleeps, not between its line and its
    // sleep: there it would run the quit handler before that sleep began.
    pid_t traced = harness::traced_program(run.pid());
    ASSERT_TRUE(run.wait_for([&] { return harness::current_syscall(traced) == SYS_clock_nanosleep; }, 10s))
        << "the interrupt handler never seen asleep; in call " << harness::current_syscall(traced);
    run.quit_key();
    ASSERT_TRUE(run.wait_for([&] { return row_ends(run, "Leaving inthandler"); }, 10s)) << run.screen();
    run.send("quit\n");
    auto end = run.wait_exit(10s);
    ASSERT_TRUE(end && end->exited && end->status == 0) << run.screen();

    Timeline t = read_back(log);
    Span intr, quit;
    expect_quit_handler_inside_interrupt_handler(t, intr, quit);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(inside(quit, intr));
    // Order: interrupt in, quit in, quit out, interrupt out.
    EXPECT_LT(intr.start, quit.start);
    EXPECT_LT(quit.end, intr.end);

    auto sleeps = spans(t, Kind::sleep);
    ASSERT_EQ(sleeps.size(), 2u);
    // The interrupt handler's 2 s, cut when the quit signal came and not resumed.
    EXPECT_TRUE(inside(sleeps[0], intr));
    EXPECT_TRUE(sleeps[0].cut_short);
    EXPECT_LE(sleeps[0].end, quit.start);
    EXPECT_LT(sleeps[0].end - sleeps[0].start, 2000 * ms);
    // The quit handler's 3 s in full; the interrupt handler then leaves at once.
    EXPECT_TRUE(inside(sleeps[1], quit));
    EXPECT_FALSE(sleeps[1].cut_short);
    EXPECT_GE(sleeps[1].end - sleeps[1].start, 3000 * ms);
    EXPECT_LE(sleeps[1].end - sleeps[1].start, 3750 * ms);
    EXPECT_LT(intr.end - quit.end, 250 * ms);

    // Each handler's lines on its own track, in order.
    std::vector<std::string> lines;
    for (const auto& w : instants(t, Kind::write))
        if (w.text.find("Received") != std::string::npos || w.text.find("Leaving") != std::string::npos)
            lines.push_back(std::to_string(track(t, w.track).depth) + w.text);
    EXPECT_EQ(lines, (std::vector<std::string>{"1\" Received signal 2 .. waiting\\n\"",
                                               "2\" Received signal 3 .. waiting\\n\"",
                                               "2\"  Leaving quithandler \\n\"", "1\"  Leaving inthandler \\n\""}));
    // The read the interrupt cut is begun again afterwards, and reads "quit".
    auto keys = instants(t, Kind::key);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.back().text, "\"quit\\n\"");
    EXPECT_GT(keys.back().at, intr.end);
    EXPECT_EQ(track(t, keys.back().track).name, "main flow");
}

TEST(LiveTimeline, IntmaskHoldsTheQuitSignalUntilTheInterruptHandlerReturns)
{
    harness::TempFile log("");
    TraceShownOnFailure shown{log};
    harness::Program run("intmask", harness::running(timeline::traced(harness::command_of("intmask"), log.path())));
    run.send("hi\n");
    ASSERT_TRUE(run.wait_for([&] { return row_ends(run, "input: hi"); }, 10s)) << run.screen();
    run.interrupt_key();
    ASSERT_TRUE(run.wait_for([&] { return row_ends(run, "Called with signal 2"); }, 10s)) << run.screen();
    run.quit_key();
    auto quit_sent = run.last_input();
    auto end = run.wait_exit(10s);
    ASSERT_TRUE(end && !end->exited && end->signal == SIGQUIT) << run.screen();
    // Held for the rest of the handler's 2 s sleep: it ended well after the key.
    EXPECT_GE(end->at - quit_sent, 1s);

    // The keys joined as the tracer joins them: the quit key's press, inside the
    // handler, says the signal was pending as the handler returned, however late
    // a busy machine let strace show its delivery.
    Timeline t = read_back(log);
    timeline::add_terminal(t, timeline::typed_from(run.keypresses()));
    auto intr = spans(t, Kind::handler, "SIGINT");
    ASSERT_EQ(intr.size(), 1u);
    auto sleeps = spans(t, Kind::sleep);
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_TRUE(inside(sleeps[0], intr[0]));
    EXPECT_FALSE(sleeps[0].cut_short);
    EXPECT_GE(sleeps[0].end - sleeps[0].start, 2000 * ms);
    EXPECT_LE(sleeps[0].end - sleeps[0].start, 2500 * ms);
    // Nothing but the interrupt while its handler ran; then the quit signal, at
    // once, on the main flow, and the end by it.
    for (const auto& i : t.instants)
        if (i.kind == Kind::signal && i.at > intr[0].start && i.at < intr[0].end)
            ADD_FAILURE() << i.label << " inside the SIGINT handler";
    auto quit = instants(t, Kind::signal, "SIGQUIT");
    ASSERT_EQ(quit.size(), 1u);
    EXPECT_EQ(quit[0].raised_by, "its key");
    EXPECT_GT(quit[0].raised_at, intr[0].start);
    EXPECT_EQ(quit[0].held_by, "the SIGINT handler");
    EXPECT_EQ(track(t, quit[0].track).name, "main flow");
    EXPECT_GE(quit[0].at, intr[0].end);
    EXPECT_LT(quit[0].at - intr[0].end, 100 * ms);
    auto ends = instants(t, Kind::exit);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].signal, "SIGQUIT");
    EXPECT_GE(ends[0].at, quit[0].at);
}
