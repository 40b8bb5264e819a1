// marquee_queued's keys against the process's own interval timer: "+" and "-"
// move the period by 10 ms with no bounds, and set_ticker follows every press.

#include <gtest/gtest.h>
#include <sys/time.h>

#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include "aio_keys.h"
#include "set_ticker.h"
#include "slide.h"

namespace {

struct Timer {
    long interval_us;
    bool running;
};

Timer timer_now()
{
    struct itimerval t {};
    getitimer(ITIMER_REAL, &t);
    return {t.it_interval.tv_sec * 1000000L + t.it_interval.tv_usec,
            t.it_value.tv_sec != 0 || t.it_value.tv_usec != 0};
}

class QueuedKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::signal(SIGALRM, SIG_IGN);  // the ticks have no step to run here
        delay = 200;
        done = 0;
        dir = +1;
        set_ticker(delay);  // as the program starts
    }
    void TearDown() override
    {
        set_ticker(0);
        std::signal(SIGALRM, SIG_DFL);
    }
};

TEST_F(QueuedKeys, PlusFromTheStartIsSlower)
{
    act_on_key('+');
    EXPECT_EQ(delay, 210);
    Timer t = timer_now();
    EXPECT_TRUE(t.running);
    EXPECT_EQ(t.interval_us, 210000);
}

struct Press {
    char key;
    std::int32_t delay;
    bool running;       // the timer still ticks
    long interval_us;   // its period when it does
};

TEST_F(QueuedKeys, MinusDownToZeroStopsBelowZeroStaysStoppedPlusBringsItBack)
{
    std::vector<Press> presses;
    for (int d = 190; d >= 10; d -= 10)
        presses.push_back({'-', d, true, d * 1000L});
    presses.push_back({'-', 0, false, 0});     // stopped: the message stands still
    presses.push_back({'-', -10, false, 0});   // refused, and it was stopped already
    presses.push_back({'-', -20, false, 0});
    presses.push_back({'+', -10, false, 0});
    presses.push_back({'+', 0, false, 0});
    presses.push_back({'+', 10, true, 10000}); // moving again, every 10 ms
    presses.push_back({'+', 20, true, 20000});
    for (size_t i = 0; i < presses.size(); ++i) {
        const Press& p = presses[i];
        act_on_key(p.key);
        EXPECT_EQ(delay, p.delay) << "press " << i + 1 << " (" << p.key << ")";
        Timer t = timer_now();
        EXPECT_EQ(t.running, p.running) << "press " << i + 1 << ", period " << p.delay;
        if (p.running) {
            EXPECT_EQ(t.interval_us, p.interval_us) << "press " << i + 1;
        }
    }
    EXPECT_EQ(done, 0);
}

struct KeyEffect {
    const char* name;
    signed char key;
    std::int32_t done;
    std::int32_t dir;
};

std::ostream& operator<<(std::ostream& os, const KeyEffect& k) { return os << k.name; }

class QueuedKeyTable : public QueuedKeys, public ::testing::WithParamInterface<KeyEffect> {};

TEST_P(QueuedKeyTable, QuitReverseOrNothing)
{
    const KeyEffect k = GetParam();
    act_on_key(k.key);
    EXPECT_EQ(done, k.done);
    EXPECT_EQ(dir, k.dir);
    EXPECT_EQ(delay, 200);
}

INSTANTIATE_TEST_SUITE_P(Keys, QueuedKeyTable,
                         ::testing::Values(KeyEffect{"Q", 'Q', 1, +1}, KeyEffect{"byte_255", -1, 1, +1},
                                           KeyEffect{"blank", ' ', 0, -1}, KeyEffect{"q", 'q', 0, +1},
                                           KeyEffect{"f", 'f', 0, +1}, KeyEffect{"byte_254", -2, 0, +1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
