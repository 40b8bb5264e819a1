// marquee_sigio on a pseudo-terminal: the terminal's signalling, on and off,
// and every key waiting taken at its signal.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/syscall.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "fault_injection.h"
#include "message_track.h"
#include "program_run.h"

using namespace std::chrono_literals;
using harness::Program;
using message_test::Track;

namespace {

using message_test::went;

TEST(MarqueeSigio, SignalsFromTheTerminalWhileRunningAndNotAfter)
{
    Program run("marquee_sigio");
    int fd = run.terminal_fd();
    ASSERT_TRUE(run.wait_for([&] { return (fcntl(fd, F_GETFL) & O_ASYNC) && fcntl(fd, F_GETOWN) == run.pid(); },
                             5s))
        << "flags " << std::hex << fcntl(fd, F_GETFL) << std::dec << ", owner " << fcntl(fd, F_GETOWN);
    run.send("Q");
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_ASYNC, 0) << "the shell shares this file status";
    EXPECT_EQ(fcntl(fd, F_GETOWN), 0);
}

// True while pid waits in a read of its standard input.
bool reading_standard_input(pid_t pid)
{
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    std::string number, fd;
    return syscall >> number >> fd && number == std::to_string(SYS_read) && fd == "0x0";
}

// A key thrown away between its SIGIO and its read. The terminal's own keys
// throw none away (curses keeps typed-ahead keys at the stop, interrupt and
// quit keys); another process's tcflush can. The preloaded shim throws the
// first key away, at the moment FLUSH_AT names.
harness::Options first_key_thrown_away(const char* at)
{
    auto env = harness::preload(FLUSH_FIRST_READ_LIBRARY);
    env.push_back(std::string("FLUSH_AT=") + at);
    return {.env = env};
}

// Gone by curses' look, just before its read: getch finds nothing, which is
// no end of input. The slide goes on, and the keys after it are taken.
TEST(MarqueeSigio, KeyThrownAwayBeforeCursesLooksNeitherEndsNorStopsTheSlide)
{
    Program run("marquee_sigio", first_key_thrown_away("look"));
    Track track(24, 80);
    ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= 2; }, 5s)) << run.screen();
    run.send(" ");  // seen, then thrown away
    size_t since = track.update(run).size();
    ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= since + 3 || !run.running(); }, 5s))
        << "the slide stopped at a key thrown away; " << track.describe();
    ASSERT_TRUE(run.running()) << "ended at a key thrown away: " << harness::describe(*run.ending());
    EXPECT_TRUE(went(track.update(run), since, +1, 2)) << "the key thrown away reversed it; " << track.describe();
    run.send("Q");
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end) << "the key after it not taken";
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
}

// Gone by the read itself, after curses' look: the read waits for the next
// key, with the ticks and the requests from outside held, as inside any
// curses call. The stop key pressed meanwhile waits too (it cannot stop a
// program without job control, which takes the terminal again at once); the
// next key ends the read and is taken once, the slide goes on and the program
// neither ends nor loses a key after it.
TEST(MarqueeSigio, KeyThrownAwayBeforeItsReadLeavesTheReadToTheNextKey)
{
    Program run("marquee_sigio", first_key_thrown_away("read"));
    Track track(24, 80);
    ASSERT_TRUE(run.wait_for([&] { return track.update(run), track.last_col() >= 3; }, 5s)) << run.screen();
    run.send(" ");  // thrown away before its read
    ASSERT_TRUE(run.wait_for([&] { return reading_standard_input(run.pid()); }, 5s));
    run.send("\x1a");
    size_t since = track.update(run).size();
    run.send(" ");  // the next key: it reverses the slide
    ASSERT_TRUE(run.wait_for([&] { return went(track.update(run), since, -1, 2) || !run.running(); }, 5s))
        << "the key after the one thrown away not taken; " << track.describe();
    ASSERT_TRUE(run.running()) << "ended at a key thrown away: " << harness::describe(*run.ending());
    run.send("Q");
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
}

// Keys that arrive together raise one SIGIO: its handler takes them all, in order.
TEST(MarqueeSigio, KeysArrivingTogetherAreAllTakenByTheirSignal)
{
    Program run("marquee_sigio");
    Track track(24, 80);
    // Far enough from the left edge for the steps to come.
    ASSERT_TRUE(run.wait_for([&] { return track.update(run), track.last_col() >= 20; }, 10s))
        << run.screen() << track.describe();
    size_t since = track.update(run).size();
    run.send("   ");  // one write, one SIGIO: three reversals, one in all
    ASSERT_TRUE(run.wait_for([&] { return went(track.update(run), since, -1); }, 5s))
        << track.describe();
    since = track.update(run).size();
    run.send("  ");  // two reversals: on the same way
    ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= since + 4; }, 5s)) << track.describe();
    EXPECT_TRUE(went(track.update(run), since, -1, 3)) << "both blanks taken; " << track.describe();
    run.send(" Q");
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end) << "the Q behind a blank is taken by the same signal";
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
}

TEST(MarqueeSigio, SigioWithoutAKeyNeitherQuitsNorStopsTheTicks)
{
    Program run("marquee_sigio");
    Track track(24, 80);
    ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= 2; }, 5s)) << run.screen();
    run.kill(SIGIO);
    size_t since = track.update(run).size();
    ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= since + 3; }, 5s)) << track.describe();
    EXPECT_TRUE(run.running());
    since = track.update(run).size();
    run.send(" ");
    ASSERT_TRUE(run.wait_for([&] { return went(track.update(run), since, -1); }, 5s))
        << "the next key is taken; " << track.describe();
    run.send("Q");
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
}

// Standard input a file, which raises no SIGIO: its keys are taken one a
// tick, as if typed in that rhythm, and its end ends the program as "Q" does.
struct FileKeys {
    const char* name;
    std::string bytes;
    std::vector<int> shown;  // the columns the message shows at, in order
};

void PrintTo(const FileKeys& f, std::ostream* os) { *os << f.name; }

class MarqueeSigioFromFile : public ::testing::TestWithParam<FileKeys> {};

TEST_P(MarqueeSigioFromFile, TakesOneKeyATickAndEnds)
{
    harness::TempFile input(GetParam().bytes);
    Program run("marquee_sigio", {.input = harness::Input::file, .input_file = input.path()});
    Track track(24, 80);
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end) << "still running: " << track.update(run).size() << " steps; " << track.describe();
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
    EXPECT_EQ(run.stderr_output(), "");
    EXPECT_LT(end->cpu_seconds, 1.0);
    std::vector<int> cols;
    for (const auto& place : track.update(run))
        cols.push_back(place.col);
    EXPECT_EQ(cols, GetParam().shown) << track.describe();
    // One key a tick, the first at the start: the end comes no sooner than
    // the ticks allow, a tick a step, and not much later: the n-th tick falls
    // due n periods after the start, however late the ones before it came.
    double ticks = static_cast<double>(GetParam().shown.size() - 1);
    double ended = std::chrono::duration<double>(end->at).count();
    EXPECT_GT(ended, 0.2 * ticks * 0.95) << harness::describe(*end);
    EXPECT_LT(ended, 0.2 * ticks + 0.6) << "a tick slower than 200 ms, or keys not taken each tick";
}

INSTANTIATE_TEST_SUITE_P(Files, MarqueeSigioFromFile,
                         ::testing::Values(
                             // The first key, read at the start, shows the first draw at
                             // column 0; the blank, fifth, is taken after the fourth
                             // tick, "Q" after the fifth.
                             FileKeys{"ReverseThenQuit", "xxxx Qzz", {0, 1, 2, 3, 4, 3}},
                             // At column -1, after the second tick, the message shows nowhere.
                             FileKeys{"EndOfFile", "x x", {0, 1, 0, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
