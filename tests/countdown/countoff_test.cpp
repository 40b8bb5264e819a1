#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "fault_injection.h"
#include "program_run.h"

using namespace std::chrono_literals;
using harness::Clock;
using harness::Options;
using harness::Output;
using harness::Program;
using harness::seconds;

namespace {

const std::string whole_line = "10 ..9 ..8 ..7 ..6 ..5 ..4 ..3 ..2 ..1 ..0 ..DONE!\n";

std::vector<std::string> numbers()
{
    std::vector<std::string> out;
    for (int n = 10; n >= 0; --n)
        out.push_back(std::to_string(n) + " ..");
    return out;
}


// Each number at its own tick: half a second apart, give or take a loaded machine.
void expect_one_number_per_tick(const std::vector<harness::Chunk>& chunks)
{
    auto at = harness::arrival_times(chunks, numbers());
    ASSERT_EQ(at.size(), 11u);
    EXPECT_GT(seconds(at[0]), 0.35) << "the first number comes one period after the start";
    for (size_t i = 1; i < at.size(); ++i) {
        double gap = seconds(at[i] - at[i - 1]);
        EXPECT_GT(gap, 0.2) << "between number " << i - 1 << " and " << i;
        EXPECT_LT(gap, 1.2) << "between number " << i - 1 << " and " << i;
    }
    EXPECT_GT(seconds(at[10] - at[0]), 4.5);
}

TEST(Countoff, PipeGetsTheOneLineNumberByNumber)
{
    Program run("countoff", {.output = Output::pipe});
    auto end = run.wait_exit(20s);
    ASSERT_TRUE(end) << "still running; so far: " << run.stdout_output();
    EXPECT_TRUE(end->exited) << harness::describe(*end);
    EXPECT_EQ(end->status, 0);
    EXPECT_EQ(run.stdout_output(), whole_line);
    EXPECT_EQ(run.stderr_output(), "");
    expect_one_number_per_tick(run.stdout_chunks());
    EXPECT_GT(seconds(end->at), 5.0);
    EXPECT_LT(seconds(end->at), 10.0);
}

TEST(Countoff, TerminalShowsTheLineAsItGrows)
{
    Program run("countoff");
    ASSERT_TRUE(run.wait_for([&] { return run.row(0).starts_with("10 ..9 .."); }, 5s)) << run.screen();
    EXPECT_TRUE(run.running()) << "it counts on after the second number";
    auto end = run.wait_exit(20s);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, 0) << harness::describe(*end);
    // The terminal turns the newline into a carriage return and a line feed.
    EXPECT_EQ(run.terminal_output(), whole_line.substr(0, whole_line.size() - 1) + "\r\n");
    EXPECT_EQ(run.row(0).substr(0, whole_line.size() - 1), whole_line.substr(0, whole_line.size() - 1));
    EXPECT_EQ(run.cursor(), std::make_pair(1, 0));
    EXPECT_EQ(run.stderr_output(), "");
    expect_one_number_per_tick(run.terminal_chunks());
}

TEST(Countoff, InterruptKeyEndsItAtOnce)
{
    Program run("countoff");
    ASSERT_TRUE(run.wait_for([&] { return run.terminal_output().find("8 ..") != std::string::npos; }, 5s))
        << run.screen();
    auto pressed = run.elapsed();
    run.interrupt_key();
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->exited) << harness::describe(*end);
    EXPECT_EQ(end->signal, SIGINT);
    EXPECT_LT(seconds(end->at - pressed), 0.45) << "ended before the next tick";
    EXPECT_EQ(run.terminal_output().find("DONE!"), std::string::npos);
}

}  // namespace

namespace {

// --- faults ------------------------------------------------------------------

// Lost output is never a success, nor is a timer that cannot be armed. Each
// row: how it runs, and what must follow.
struct FaultCase {
    const char* name;
    Options options;
    int status;
    std::string out;          // standard output, when it is the test's pipe
    std::string err;
    double ends_before;       // seconds from the start: it stops at the fault, not later
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// countoff with its standard output redirected by the shell.
Options redirected(const std::string& redirect)
{
    return harness::redirected("countoff", redirect, {.output = Output::pipe});
}

Options failing(const std::string& call, const std::string& error, const std::string& when = "")
{
    std::string inject = "inject=" + call + ":error=" + error + (when.empty() ? "" : ":when=" + when);
    return harness::under_strace("countoff", {"trace=" + call, inject}, {.output = Output::pipe});
}

// The tick's handler cannot be installed: the first tick would end it.
Options alarm_handler_refused()
{
    Options o{.output = Output::pipe, .env = harness::preload(FAIL_SIGNAL_LIBRARY)};
    o.env.push_back("FAIL_SIGNAL=" + std::to_string(SIGALRM));
    return o;
}

class CountoffFault : public testing::TestWithParam<FaultCase> {};

TEST_P(CountoffFault, EndsAsItMust)
{
    const FaultCase& c = GetParam();
    Program run("countoff", c.options);
    auto end = run.wait_exit(20s);
    ASSERT_TRUE(end) << "still running; stdout: " << run.stdout_output() << " stderr: " << run.stderr_output();
    EXPECT_TRUE(end->exited) << harness::describe(*end);
    EXPECT_EQ(end->status, c.status);
    EXPECT_EQ(run.stdout_output(), c.out);
    EXPECT_EQ(run.stderr_output(), c.err) << "one message, once";
    EXPECT_LT(seconds(end->at), c.ends_before);
    EXPECT_LT(end->cpu_seconds, 1.0);
}

const std::string io_error = "standard output: Input/output error\n";

INSTANTIATE_TEST_SUITE_P(
    Faults, CountoffFault,
    testing::Values(
        // The first number cannot be written: it ends at the first tick.
        FaultCase{"StandardOutputFull", redirected(">/dev/full"), 1, "",
                  "standard output: No space left on device\n", 3.0},
        FaultCase{"StandardOutputClosed", redirected(">&-"), 1, "", "standard output: Bad file descriptor\n", 3.0},
        // The third number is lost: the two before it stay, nothing after it.
        FaultCase{"ThirdNumberLost", failing("write", "EIO", "3"), 1, "10 ..9 ..", io_error, 4.0},
        // The last write, of "DONE!", is lost.
        FaultCase{"DoneLost", failing("write", "EIO", "12"), 1, whole_line.substr(0, whole_line.size() - 6),
                  io_error, 12.0},
        // The timer cannot be armed: reported, no number, status 1.
        FaultCase{"TimerRefused", failing("setitimer", "EINVAL"), 1, "", "set_ticker: Invalid argument\n", 2.0},
        FaultCase{"TimerRefusedOtherReason", failing("setitimer", "EFAULT"), 1, "", "set_ticker: Bad address\n",
                  2.0},
        // Reported before the timer is armed, not killed by SIGALRM's default.
        FaultCase{"AlarmHandlerRefused", alarm_handler_refused(), 1, "", "signal(SIGALRM): Invalid argument\n", 2.0},
        // A reader that has gone: SIGPIPE keeps its default and ends it (the
        // shell gives 128 + 13 for the pipeline's first command).
        FaultCase{"ReaderGone",
                  {.args = {"-c", "\"$0\" | true; exit \"${PIPESTATUS[0]}\"", harness::program_path("countoff")},
                   .output = Output::pipe,
                   .program_path = "/bin/bash"},
                  128 + SIGPIPE, "", "", 3.0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
