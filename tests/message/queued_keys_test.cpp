// marquee_queued's keys against the timer: "+" and "-" move the period by
// 10 ms with no bounds, and every press sets the timer, whatever the new
// period; at 0 the timer stops, below it the system refuses the setting and
// the timer stays stopped. Seen from outside: strace's trace of the program's
// setitimer calls, and the message on the screen.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "fault_injection.h"
#include "message_track.h"
#include "program_run.h"

using namespace std::chrono_literals;
using harness::Program;
using harness::TimerSetting;
using message_test::Track;
using message_test::went;

namespace {

// marquee_queued under strace, its setitimer calls in log.
Program traced_run(const harness::TempFile& log)
{
    return Program("marquee_queued",
                   harness::under_strace("marquee_queued", {"trace=setitimer"}, {}, {.log = log.path()}));
}

std::string text(const std::vector<TimerSetting>& settings)
{
    std::ostringstream s;
    for (const auto& t : settings)
        s << t.period_ms << (t.taken ? "" : " refused") << "; ";
    return s.str();
}

// Waits until every key sent so far has set the timer: count settings in all.
bool settings_come(Program& run, const harness::TempFile& log, size_t count)
{
    return run.wait_for([&] { return harness::timer_settings(log.text()).size() >= count; }, 5s);
}

TEST(QueuedKeys, PlusFromTheStartIsSlower)
{
    harness::TempFile log("");
    Program run = traced_run(log);
    Track track(24, 80);
    ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= 1; }, 5s)) << run.screen();
    run.send("+");
    ASSERT_TRUE(settings_come(run, log, 2)) << text(harness::timer_settings(log.text()));
    run.send("Q");
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end) << "still running\n" << run.screen();
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
    EXPECT_EQ(text(harness::timer_settings(log.text())), text({{200, true}, {210, true}, {0, true}}));
}

TEST(QueuedKeys, MinusDownToZeroStopsBelowZeroStaysStoppedPlusBringsItBack)
{
    harness::TempFile log("");
    Program run = traced_run(log);
    Track track(24, 80);
    ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= 1; }, 5s)) << run.screen();

    std::vector<TimerSetting> want = {{200, true}};
    for (int d = 190; d >= 0; d -= 10)
        want.push_back({d, true});  // at 0: stopped, the message stands still
    want.push_back({-10, false});   // refused, and it was stopped already
    want.push_back({-20, false});
    run.send(std::string(22, '-'));
    ASSERT_TRUE(settings_come(run, log, want.size())) << text(harness::timer_settings(log.text()));
    size_t still = track.update(run).size();
    EXPECT_FALSE(run.wait_for([&] { return track.update(run).size() > still + 1; }, 600ms))
        << "moving with the period below 0; " << track.describe();

    want.push_back({-10, false});
    want.push_back({0, true});
    want.push_back({10, true});  // moving again, every 10 ms
    want.push_back({20, true});
    run.send("++++");
    ASSERT_TRUE(settings_come(run, log, want.size())) << text(harness::timer_settings(log.text()));
    size_t since = track.update(run).size();
    EXPECT_TRUE(run.wait_for([&] { return track.update(run).size() >= since + 5; }, 5s))
        << "still standing at 20 ms; " << track.describe();

    ASSERT_TRUE(run.running()) << "a period key ended it: " << harness::describe(*run.ending());
    run.send("Q");
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end) << "still running\n" << run.screen();
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
    want.push_back({0, true});  // stopped at the end
    EXPECT_EQ(text(harness::timer_settings(log.text())), text(want));
}

// Every other key: it quits or reverses, or does nothing, and none of them
// sets the timer.
struct KeyEffect {
    const char* name;
    std::string key;
    bool quits;
    bool reverses;
};

std::ostream& operator<<(std::ostream& os, const KeyEffect& k) { return os << k.name; }

class QueuedKeyTable : public ::testing::TestWithParam<KeyEffect> {};

TEST_P(QueuedKeyTable, QuitReverseOrNothing)
{
    const KeyEffect& k = GetParam();
    harness::TempFile log("");
    Program run = traced_run(log);
    Track track(24, 80);
    // Far enough from the left edge for two steps back.
    ASSERT_TRUE(run.wait_for([&] { return track.update(run), track.last_col() >= 4; }, 5s)) << run.screen();
    size_t since = track.update(run).size();
    run.send(k.key);
    if (k.quits) {
        auto end = run.wait_exit(5s);
        ASSERT_TRUE(end) << "still running after " << k.name << "; " << track.describe();
        EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
    } else {
        ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= since + 3 || !run.running(); }, 5s))
            << track.describe();
        ASSERT_TRUE(run.running()) << k.name << " ended it: " << harness::describe(*run.ending());
        EXPECT_TRUE(went(track.update(run), since, k.reverses ? -1 : +1)) << track.describe();
        run.send("Q");
        auto end = run.wait_exit(5s);
        ASSERT_TRUE(end) << "still running\n" << run.screen();
    }
    EXPECT_EQ(text(harness::timer_settings(log.text())), text({{200, true}, {0, true}}));
}

INSTANTIATE_TEST_SUITE_P(Keys, QueuedKeyTable,
                         ::testing::Values(KeyEffect{"Q", "Q", true, false}, KeyEffect{"byte_255", "\xff", true, false},
                                           KeyEffect{"blank", " ", false, true}, KeyEffect{"q", "q", false, false},
                                           KeyEffect{"f", "f", false, false},
                                           KeyEffect{"byte_254", "\xfe", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
