/*
 * Arms the process's real-time timer through set_ticker, then judges the result by reading the
 * timer back with getitimer or by counting SIGALRM deliveries. Timer, signal handler and tick
 * count are shared by the whole process, so the fixture sets up the count and handler before each
 * test and disarms the timer afterwards.
 */
#include <gtest/gtest.h>
#include <sys/time.h>

#include <cerrno>
#include <chrono>
#include <ostream>
#include <csignal>
#include <string>
#include <thread>

#include "set_ticker.h"

namespace {

// Written by the signal handler while a test loop polls it; volatile makes the loop read it afresh
// each time.
volatile sig_atomic_t ticks = 0;
void count_tick(int) { ticks = ticks + 1; }

// The largest period tested comes to 2147483647000 us, which needs a 64-bit long.
long usec_of(const timeval& t) { return t.tv_sec * 1000000L + t.tv_usec; }

// it_value comes back as the time left, not the time set, so tests can only bound it.
struct itimerval timer_now()
{
    struct itimerval t {};
    getitimer(ITIMER_REAL, &t);
    return t;
}

class SetTicker : public ::testing::Test {
protected:
    void SetUp() override
    {
        ticks = 0;
        std::signal(SIGALRM, count_tick);  // the default action would end the test
    }
    void TearDown() override
    {
        struct itimerval off {};
        // A zero it_value disarms the timer. This must come before SIG_DFL, or a late tick would
        // kill the test process.
        setitimer(ITIMER_REAL, &off, nullptr);
        std::signal(SIGALRM, SIG_DFL);
    }
};

struct Setting {
    std::int32_t period;
    long sec;
    long usec;
};

// Its value, as ctest names the test: gtest's own printing of the struct would show
// its padding, bytes that differ from build to build.
void PrintTo(const Setting& s, std::ostream* os) { *os << s.period << " ms: " << s.sec << " s " << s.usec << " us"; }

class SetTickerTable : public SetTicker, public ::testing::WithParamInterface<Setting> {};

TEST_P(SetTickerTable, FillsIntervalAndFirstExpiryAlike)
{
    const Setting s = GetParam();
    ASSERT_EQ(set_ticker(s.period), 0);
    struct itimerval t = timer_now();
    EXPECT_EQ(t.it_interval.tv_sec, s.sec);
    EXPECT_EQ(t.it_interval.tv_usec, s.usec);
    // The first expiry counts down from the same setting.
    EXPECT_LE(usec_of(t.it_value), s.sec * 1000000L + s.usec);
    // For 500 ms the time left must be above 450000 us, allowing 50 ms of delay. For 20 ms that
    // bound would be negative and prove nothing.
    if (s.period > 50) {
        EXPECT_GT(usec_of(t.it_value), s.sec * 1000000L + s.usec - 50000);
    }
}

// 1001 ms must split into 1 s and 1000 us. The largest period would overflow 32 bits if multiplied
// by 1000 before the seconds are taken out.
INSTANTIATE_TEST_SUITE_P(Periods, SetTickerTable,
                         ::testing::Values(Setting{0, 0, 0}, Setting{1, 0, 1000}, Setting{20, 0, 20000},
                                           Setting{500, 0, 500000}, Setting{999, 0, 999000},
                                           Setting{1000, 1, 0}, Setting{1001, 1, 1000},
                                           Setting{1500, 1, 500000},
                                           Setting{2147483647, 2147483, 647000}),
                         [](const auto& info) { return "ms_" + std::to_string(info.param.period); });

TEST_F(SetTicker, ZeroStopsTheTicks)
{
    ASSERT_EQ(set_ticker(10), 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The deadline turns a timer that never fires into a failure instead of a hang.
    while (ticks < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(ticks, 2);

    ASSERT_EQ(set_ticker(0), 0);
    struct itimerval t = timer_now();
    EXPECT_EQ(usec_of(t.it_value), 0);
    EXPECT_EQ(usec_of(t.it_interval), 0);
    int seen = ticks;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // ten periods' worth
    EXPECT_EQ(ticks, seen);
}

TEST_F(SetTicker, NegativePeriodIsRefusedAndKeepsTheRunningSetting)
{
    ASSERT_EQ(set_ticker(1500), 0);
    // Division would split -999 into 0 s and -999000 us, but -1000 into -1 s and 0 us, so each
    // field is negative alone once; INT32_MIN has no positive counterpart.
    for (std::int32_t bad : {-1, -999, -1000, -1500, INT32_MIN}) {
        // Cleared so that EINVAL can't be left over from the previous round.
        errno = 0;
        EXPECT_EQ(set_ticker(bad), -1) << bad;
        EXPECT_EQ(errno, EINVAL) << bad;
        struct itimerval t = timer_now();
        EXPECT_EQ(t.it_interval.tv_sec, 1) << bad;
        EXPECT_EQ(t.it_interval.tv_usec, 500000) << bad;
        EXPECT_GT(usec_of(t.it_value), 0) << bad;
    }
}

TEST_F(SetTicker, NegativePeriodLeavesAStoppedTimerStopped)
{
    ASSERT_EQ(set_ticker(0), 0);
    EXPECT_EQ(set_ticker(-10), -1);
    struct itimerval t = timer_now();
    EXPECT_EQ(usec_of(t.it_value), 0);
    EXPECT_EQ(usec_of(t.it_interval), 0);
}

TEST_F(SetTicker, SamePeriodAgainRestartsThePhase)
{
    ASSERT_EQ(set_ticker(1000), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // let the phase advance
    long before = usec_of(timer_now().it_value);
    // About 600000 us should be left here. A second call that kept the old phase would stay near
    // that and miss the 950000 bound below.
    ASSERT_LT(before, 800000);

    ASSERT_EQ(set_ticker(1000), 0);
    long after = usec_of(timer_now().it_value);
    EXPECT_GT(after, 950000) << "the next tick must come a full period after the call";
    EXPECT_EQ(ticks, 0);
}

}  // namespace
