// marquee's timer under its speed keys: "f" halves the period while it is
// above 2 ms, "s" doubles it while the double fits 32 bits, and only an
// accepted "f" or "s" sets the timer (and so restarts the tick's phase); an
// "f" at 2 ms or below, an "s" whose double does not fit, and every other key
// leave it alone, so that keys arriving faster than the period never stall
// the slide.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "message_track.h"
#include "fault_injection.h"
#include "program_run.h"

using namespace std::chrono_literals;
using harness::Program;
using message_test::Track;

namespace {

// Every period the program set the timer to, in order, from strace's log of
// its setitimer calls.
std::vector<std::int64_t> periods_set(const harness::TempFile& log)
{
    std::vector<std::int64_t> periods;
    for (const auto& setting : harness::timer_settings(log.text()))
        periods.push_back(setting.period_ms);
    return periods;
}

std::string text(const std::vector<std::int64_t>& v)
{
    std::ostringstream s;
    for (auto p : v)
        s << p << " ";
    return s.str();
}

// Keys pressed from the start (200 ms), and every period the timer is set to
// after the start's, in order: the speed rule as the program applies it.
struct Presses {
    const char* name;
    std::string keys;
    std::vector<std::int64_t> periods;
};

std::ostream& operator<<(std::ostream& os, const Presses& p) { return os << p.name; }

const std::vector<std::int64_t> halvings_to_1 = {100, 50, 25, 12, 6, 3, 1};

std::vector<std::int64_t> then(std::vector<std::int64_t> v, const std::vector<std::int64_t>& more)
{
    v.insert(v.end(), more.begin(), more.end());
    return v;
}

// start doubled n times, one period for each.
std::vector<std::int64_t> doublings(std::int64_t start, int n)
{
    std::vector<std::int64_t> out;
    for (std::int64_t p = start, i = 0; i < n; ++i)
        out.push_back(p *= 2);
    return out;
}

class SpeedKeys : public ::testing::TestWithParam<Presses> {};

TEST_P(SpeedKeys, OnlyAcceptedPressesSetTheTimer)
{
    const Presses& p = GetParam();
    harness::TempFile log("");
    Program run("marquee", harness::under_strace("marquee", {"trace=setitimer"}, {}, {.log = log.path()}));
    Track track(24, 80);
    ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= 2; }, 10s)) << run.screen();
    run.send(p.keys);
    run.send("Q");
    auto end = run.wait_exit(10s);
    ASSERT_TRUE(end) << "still running\n" << run.screen();
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);

    // Armed at the start, and stopped at the end.
    EXPECT_EQ(text(periods_set(log)), text(then(then({200}, p.periods), {0})));
}

// An "f" at 2 ms or below, or an "s" whose double does not fit 32 bits,
// proposes nothing, and nothing reaches the timer: no period is set twice.
INSTANTIATE_TEST_SUITE_P(
    MarqueeTimer, SpeedKeys,
    ::testing::Values(
        Presses{"f_halves_down_to_1_and_no_further", "fffffffff", halvings_to_1},
        Presses{"f_at_3_gives_1_then_s_gives_2", "fffffffs", then(halvings_to_1, {2})},
        Presses{"f_at_2_changes_nothing", "fffffffsf", then(halvings_to_1, {2})},
        Presses{"s_doubles_up_to_1677721600_without_overflow", std::string(24, 's'), doublings(200, 23)},
        // From 3 ms: 3 * 2^29, above 2^30, still fits; its double does not.
        Presses{"s_at_the_largest_doubling_that_fits", "ffffff" + std::string(30, 's'),
                then({100, 50, 25, 12, 6, 3}, doublings(3, 29))},
        // Down to 1 ms, where "f" proposes nothing; 2 ms, the same; keys
        // that are no speed keys; up to 2^30 ms, the largest the keys reach
        // whose double does not fit.
        Presses{"only_accepted_keys_set_the_timer", "fffffff" "ff" "s" "ff" "x qFS" + std::string(29, 's') + "ss",
                then(halvings_to_1, doublings(1, 30))}),
    [](const auto& info) { return std::string(info.param.name); });

// At 2 ms, "f" keys come several to a period for a second: the slide goes on
// at its rate. Had each set the timer again, the next tick would always be a
// whole period away, and hardly a step would show.
TEST(MarqueeTimer, KeysFasterThanThePeriodDoNotStallTheSlide)
{
    Program run("marquee");
    Track track(24, 80);
    ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= 2; }, 10s)) << run.screen();
    run.send("fffffffs");  // 1 ms, then 2 ms
    ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= 100; }, 10s)) << track.describe();

    size_t before = track.update(run).size();
    auto until = harness::Clock::now() + 1s;
    while (harness::Clock::now() < until) {
        run.send("f");
        std::this_thread::sleep_for(200us);
    }
    const auto& shown = track.update(run);
    size_t during = shown.size() - before;
    // 500 steps are due; a loaded machine shows fewer, a stalled slide hardly any.
    EXPECT_GE(during, 150u) << "steps in a second of keys at 2 ms";
    // Nor more than the period allows over the time they arrived in: ticks come
    // late, never early (a late one may be followed closely by the next, and
    // the test may read the first of them late).
    double span_ms = std::chrono::duration<double, std::milli>(shown.back().at - shown[before - 1].at).count();
    EXPECT_LE(static_cast<double>(during), span_ms / 2 * 1.1 + 50) << "steps in " << span_ms << " ms at 2 ms";
    run.send("Q");
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
}

}  // namespace
