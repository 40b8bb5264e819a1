// marquee's speed keys as a table: the period after each press.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "speed_keys.h"

namespace {

// One key press of the loop: only a proposal above 0 becomes the period.
std::int32_t press(char key, std::int32_t period)
{
    std::int32_t proposed = key == 'f' ? faster(period) : slower(period);
    return proposed > 0 ? proposed : period;
}

struct Presses {
    const char* name;
    std::int32_t start;
    std::string keys;
    std::vector<std::int32_t> periods;  // after each key
};

std::vector<std::int32_t> doublings_from_200()
{
    std::vector<std::int32_t> out;
    std::int64_t p = 200;
    for (int i = 0; i < 23; ++i)
        out.push_back(static_cast<std::int32_t>(p *= 2));
    out.push_back(1677721600);  // a 24th "s" would overflow: no change
    return out;
}

std::ostream& operator<<(std::ostream& os, const Presses& p) { return os << p.name; }

class SpeedKeys : public ::testing::TestWithParam<Presses> {};

TEST_P(SpeedKeys, PeriodAfterEachPress)
{
    const Presses p = GetParam();
    ASSERT_EQ(p.keys.size(), p.periods.size());
    std::int32_t period = p.start;
    for (size_t i = 0; i < p.keys.size(); ++i) {
        period = press(p.keys[i], period);
        EXPECT_EQ(period, p.periods[i]) << "after press " << i + 1 << " (" << p.keys[i] << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpeedKeys,
    ::testing::Values(Presses{"f_halves_down_to_1_and_no_further", 200, "fffffffff", {100, 50, 25, 12, 6, 3, 1, 1, 1}},
                      Presses{"f_at_2_changes_nothing", 2, "f", {2}},
                      Presses{"s_doubles_up_to_1677721600_without_overflow", 200, std::string(24, 's'),
                              doublings_from_200()},
                      Presses{"f_at_3_gives_1_then_s_gives_2", 3, "fs", {1, 2}},
                      Presses{"s_at_the_largest_doubling_that_fits", 1073741823, "ss", {2147483646, 2147483646}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpeedKeys, NoProposalIsZero)
{
    // A key that proposes nothing must not reach set_ticker: its proposal is 0, not the old period.
    EXPECT_EQ(faster(2), 0);
    EXPECT_EQ(faster(1), 0);
    EXPECT_EQ(slower(1073741824), 0);
    EXPECT_EQ(slower(1677721600), 0);
    EXPECT_EQ(slower(2147483647), 0);
}

}  // namespace
