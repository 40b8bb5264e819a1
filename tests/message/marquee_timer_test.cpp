// marquee's timer under its speed keys: only an accepted "f" or "s" sets the
// timer (and so restarts the tick's phase); an "f" at 2 ms or below, an "s"
// whose double does not fit, and every other key leave it alone, so that
// keys arriving faster than the period never stall the slide.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <regex>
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
std::vector<std::int64_t> periods_set(const std::string& log_path)
{
    std::ifstream log(log_path);
    std::vector<std::int64_t> periods;
    const std::regex call(R"(setitimer\(ITIMER_REAL, \{it_interval=\{tv_sec=(\d+), tv_usec=(\d+)\})");
    std::string line;
    while (std::getline(log, line)) {
        std::smatch m;
        if (std::regex_search(line, m, call))
            periods.push_back(std::stoll(m[1]) * 1000 + std::stoll(m[2]) / 1000);
    }
    return periods;
}

std::string text(const std::vector<std::int64_t>& v)
{
    std::ostringstream s;
    for (auto p : v)
        s << p << " ";
    return s.str();
}

TEST(MarqueeTimer, OnlyAcceptedSpeedKeysSetTheTimer)
{
    harness::TempFile log("");
    Program run("marquee", harness::under_strace("marquee", {"trace=setitimer"}, {}, {.log = log.path()}));
    Track track(24, 80);
    ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= 2; }, 10s)) << run.screen();
    // Down to 1 ms, where "f" proposes nothing; 2 ms, the same; keys that
    // are no speed keys; up to 2^30 ms, where "s" no longer fits.
    std::string keys = "fffffff" "ff" "s" "ff" "x qFS" + std::string(29, 's') + "ss";
    run.send(keys);
    run.send("Q");
    auto end = run.wait_exit(10s);
    ASSERT_TRUE(end) << "still running\n" << run.screen();
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);

    std::vector<std::int64_t> want = {200, 100, 50, 25, 12, 6, 3, 1};
    for (std::int64_t p = 2; p <= (std::int64_t{1} << 30); p *= 2)
        want.push_back(p);
    want.push_back(0);  // stopped at the end
    EXPECT_EQ(text(periods_set(log.path())), text(want));
}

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
