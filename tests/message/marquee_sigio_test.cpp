// marquee_sigio on a pseudo-terminal: the terminal's signalling, on and off,
// and one key per signal.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>

#include <chrono>
#include <csignal>
#include <string>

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

TEST(MarqueeSigio, KeysArrivingTogetherAreTakenOnePerSignal)
{
    Program run("marquee_sigio");
    Track track(24, 80);
    ASSERT_TRUE(run.wait_for([&] { return track.update(run), track.last_col() >= 6; }, 5s)) << run.screen();
    size_t since = track.update(run).size();
    run.send("  ");  // one write, one SIGIO: one reversal
    ASSERT_TRUE(run.wait_for([&] { return went(track.update(run), since, -1); }, 5s))
        << track.describe();
    since = track.update(run).size();
    run.send("x");  // its signal takes the blank that waited; the "x" waits in turn
    ASSERT_TRUE(run.wait_for([&] { return went(track.update(run), since, +1); }, 5s))
        << track.describe();
    run.send("Q");  // takes the "x"
    since = track.update(run).size();
    ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= since + 2; }, 5s)) << track.describe();
    EXPECT_TRUE(run.running());
    run.send("Q");
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end);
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

// Curses notes a resize as a key of its own, read before the key that raised
// the signal: that key must still be taken by its own signal, not a press later.
TEST(MarqueeSigio, KeysAfterAResizeAreTakenAtOnce)
{
    Program run("marquee_sigio");
    Track track(24, 80);
    ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= 2; }, 5s)) << run.screen();
    struct winsize smaller {};
    smaller.ws_row = 20;
    smaller.ws_col = 80;
    ASSERT_EQ(ioctl(run.terminal_fd(), TIOCSWINSZ, &smaller), 0);
    size_t since = track.update(run).size();
    ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= since + 2; }, 5s)) << track.describe();
    ASSERT_TRUE(run.wait_for([&] { return track.update(run), track.last_col() >= 6; }, 5s)) << track.describe();

    since = track.update(run).size();
    run.send(" ");
    ASSERT_TRUE(run.wait_for([&] { return went(track.update(run), since, -1); }, 5s))
        << "the blank reverses at once; " << track.describe();
    run.send("Q");
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end) << "Q quits at once";
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
}

}  // namespace
