#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "program_run.h"

using namespace std::chrono_literals;
using harness::Clock;
using harness::Options;
using harness::Output;
using harness::Program;

namespace {

const std::string whole_line = "10 ..9 ..8 ..7 ..6 ..5 ..4 ..3 ..2 ..1 ..0 ..DONE!\n";

std::vector<std::string> numbers()
{
    std::vector<std::string> out;
    for (int n = 10; n >= 0; --n)
        out.push_back(std::to_string(n) + " ..");
    return out;
}

double secs(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Each number at its own tick: half a second apart, give or take a loaded machine.
void expect_one_number_per_tick(const std::vector<harness::Chunk>& chunks)
{
    auto at = harness::arrival_times(chunks, numbers());
    ASSERT_EQ(at.size(), 11u);
    EXPECT_GT(secs(at[0]), 0.35) << "the first number comes one period after the start";
    for (size_t i = 1; i < at.size(); ++i) {
        double gap = secs(at[i] - at[i - 1]);
        EXPECT_GT(gap, 0.2) << "between number " << i - 1 << " and " << i;
        EXPECT_LT(gap, 1.2) << "between number " << i - 1 << " and " << i;
    }
    EXPECT_GT(secs(at[10] - at[0]), 4.5);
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
    EXPECT_GT(secs(end->at), 5.0);
    EXPECT_LT(secs(end->at), 10.0);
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
    EXPECT_LT(secs(end->at - pressed), 0.45) << "ended before the next tick";
    EXPECT_EQ(run.terminal_output().find("DONE!"), std::string::npos);
}

}  // namespace
