// marquee on a pseudo-terminal: its speed keys and keys taken during ticks.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "message_track.h"
#include "program_run.h"

using namespace std::chrono_literals;
using harness::Program;
using harness::seconds;
using message_test::Track;

namespace {


TEST(Marquee, SevenFastersSlideItAtOneMillisecond)
{
    Program run("marquee");
    Track track(24, 80);
    ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= 2; }, 5s)) << run.screen();
    auto pressed = run.elapsed();
    run.send("fffffff");
    // At 200 ms the right edge is 15 s away; at 1 ms it is a fraction of a second.
    ASSERT_TRUE(run.wait_for([&] { return track.update(run), track.last_col() == 75; }, 5s)) << track.describe();
    EXPECT_LT(seconds(track.update(run).back().at - pressed), 5.0);
    // It turns there and comes back.
    ASSERT_TRUE(run.wait_for([&] { return track.update(run), track.last_col() == 70; }, 5s)) << track.describe();
    run.send("Q");
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end) << "Q at 1 ms";
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
}

TEST(Marquee, CapitalLettersChangeNoSpeed)
{
    Program run("marquee");
    Track track(24, 80);
    ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= 2; }, 5s)) << run.screen();
    run.send("FFFFFFFq");
    size_t from = track.update(run).size();
    ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= from + 5; }, 5s)) << track.describe();
    const auto& s = track.update(run);
    // Four more periods of 200 ms; had "F" counted as "f" they would take 4 ms.
    EXPECT_GT(seconds(s[from + 4].at - s[from].at), 0.3) << track.describe();
    EXPECT_TRUE(run.running());
}

TEST(Marquee, KeysSentDuringFastTicksAreAllTaken)
{
    Program run("marquee");
    Track track(24, 80);
    ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= 2; }, 5s)) << run.screen();
    // Down to 1 ms, then back up to 256 ms one key at a time while it races.
    run.send("fffffff");
    ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= 40; }, 5s)) << track.describe();
    for (int i = 0; i < 8; ++i) {
        run.send("s");
        size_t n = track.update(run).size();
        ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() > n; }, 5s)) << "after s " << i + 1;
    }
    // At 256 ms four steps take about a second; one "s" lost would halve that.
    size_t from = track.update(run).size();
    ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= from + 5; }, 5s)) << track.describe();
    const auto& s = track.update(run);
    EXPECT_GT(seconds(s[from + 4].at - s[from].at), 0.7) << track.describe();
    for (int r = 0; r < 24; ++r) {
        if (r != 10) {
            EXPECT_EQ(run.row(r), std::string(80, ' ')) << run.screen();
        }
    }
    run.send("Q");
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
}

}  // namespace
