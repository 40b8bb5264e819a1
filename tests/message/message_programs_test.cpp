// What the three message programs have in common, each run as a person meets
// it: the real binary on a pseudo-terminal.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <termios.h>

#include <chrono>
#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include "message_track.h"
#include "program_run.h"

using namespace std::chrono_literals;
using harness::Program;
using message_test::Track;

namespace {

struct MessageProgram {
    std::string name;
    int first_col;  // where the message first shows
};

// The build's message programs. marquee's first key read shows the first
// draw; nothing shows it in the other two before the first tick.
std::vector<MessageProgram> programs()
{
    std::vector<MessageProgram> out;
    for (const auto& name : harness::words(SUITE_MESSAGE_PROGRAMS))
        out.push_back({name, name == "marquee" ? 0 : 1});
    return out;
}

std::ostream& operator<<(std::ostream& os, const MessageProgram& p) { return os << p.name; }

class MessageProgramTest : public ::testing::TestWithParam<MessageProgram> {
protected:
    // Waits until the message has been shown at n more places than now.
    bool wait_steps(Program& run, Track& track, size_t n)
    {
        size_t want = track.update(run).size() + n;
        return run.wait_for([&] { return track.update(run).size() >= want; }, 5s);
    }
};

TEST_P(MessageProgramTest, FirstShowsTheMessageOnRowTenAtItsColumn)
{
    Program run(GetParam().name);
    Track track(24, 80);
    ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= 3; }, 5s)) << run.screen();
    const auto& shown = track.update(run);
    EXPECT_EQ(shown[0].col, GetParam().first_col) << track.describe();
    // Then one column a tick, to the right.
    EXPECT_EQ(shown[1].col, shown[0].col + 1) << track.describe();
    EXPECT_EQ(shown[2].col, shown[0].col + 2) << track.describe();
    EXPECT_TRUE(run.alt_screen());
    for (int r = 0; r < 24; ++r)
        if (r != 10) {
            EXPECT_EQ(run.row(r), std::string(80, ' ')) << run.screen();
        }
}

TEST_P(MessageProgramTest, BlankReversesTheDirection)
{
    Program run(GetParam().name);
    Track track(24, 80);
    ASSERT_TRUE(run.wait_for([&] { return track.update(run), track.last_col() >= 3; }, 5s)) << run.screen();
    size_t pressed_at = track.update(run).size();
    run.send(" ");
    // Back to the left edge, where it turns right again: without the reversal
    // that would take some 150 ticks.
    ASSERT_TRUE(run.wait_for(
        [&] {
            const auto& s = track.update(run);
            return s.size() > pressed_at + 1 && s.back().col > s[s.size() - 2].col && s[s.size() - 2].col == 0;
        },
        5s))
        << track.describe();
    const auto& s = track.update(run);
    for (size_t i = pressed_at + 1; i + 2 < s.size(); ++i) {
        EXPECT_EQ(s[i].col - 1, s[i + 1].col) << "one column left a tick; " << track.describe();
    }
    run.send("Q");
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
}

TEST_P(MessageProgramTest, CapitalQQuitsAndSmallQDoesNot)
{
    struct termios before = message_test::fresh_terminal_modes();
    Program run(GetParam().name);
    Track track(24, 80);
    ASSERT_TRUE(wait_steps(run, track, 1)) << run.screen();
    run.send("q");
    ASSERT_TRUE(wait_steps(run, track, 2)) << "still sliding after q; " << track.describe();
    EXPECT_TRUE(run.running());
    run.send("Q");
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end) << run.screen();
    EXPECT_TRUE(end->exited) << harness::describe(*end);
    EXPECT_EQ(end->status, 0);
    EXPECT_LT(std::chrono::duration<double>(end->at).count(), 4.0);
    EXPECT_FALSE(run.alt_screen()) << "the screen is given back";
    struct termios after {};
    ASSERT_EQ(tcgetattr(run.terminal_fd(), &after), 0);
    EXPECT_EQ(message_test::modes_differ(before, after), "");
    EXPECT_EQ(fcntl(run.terminal_fd(), F_GETFL) & O_ASYNC, 0);
    EXPECT_EQ(run.stderr_output(), "");
}

TEST_P(MessageProgramTest, EndsAtOnceWithoutInput)
{
    Program run(GetParam().name, {.input = harness::Input::null});
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end) << "still running with standard input at its end";
    EXPECT_TRUE(end->exited) << harness::describe(*end);
    EXPECT_EQ(end->status, 0);
    EXPECT_LT(std::chrono::duration<double>(end->at).count(), 3.0);
    EXPECT_LT(end->cpu_seconds, 1.0);
}

TEST_P(MessageProgramTest, EndsWhenTheTerminalHangsUp)
{
    Program run(GetParam().name, {.ignored_signals = {SIGHUP}});
    Track track(24, 80);
    ASSERT_TRUE(wait_steps(run, track, 2)) << run.screen();
    auto hung_up = run.elapsed();
    run.hang_up();
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end) << "still running on a terminal that hung up";
    EXPECT_TRUE(end->exited) << harness::describe(*end);
    EXPECT_EQ(end->status, 0);
    EXPECT_LT(std::chrono::duration<double>(end->at - hung_up).count(), 2.0);
    EXPECT_LT(end->cpu_seconds, 1.5);
    // The read under way when the window closed fails: the end of input, with
    // nothing to tell.
    EXPECT_EQ(run.stderr_output(), "");
}

INSTANTIATE_TEST_SUITE_P(Programs, MessageProgramTest, ::testing::ValuesIn(programs()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
