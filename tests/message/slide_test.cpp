// The slide step, tick by tick, against curses' own screen: both variants
// alike where the screen holds the message, and where they part after a
// refused cursor move.

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>

#include "curses_screen.h"
#include "slide.h"

namespace {

struct Variant {
    const char* name;
    void (*step)(int);
    bool writes_after_refused_move;
};

std::ostream& operator<<(std::ostream& os, const Variant& v) { return os << v.name; }

const Variant variants[] = {
    {"move_msg", move_msg, true},
    {"on_alarm", on_alarm, false},
};

// Row 10 as it should read with the message at col and nothing else on it.
std::string row_with_message_at(int cols, int at)
{
    std::string r(static_cast<size_t>(cols), ' ');
    for (int i = 0; i < 5; ++i)
        if (at + i >= 0 && at + i < cols)
            r[static_cast<size_t>(at + i)] = "hello"[i];
    return r;
}

class Slide : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override
    {
        row = 10;
        col = 0;
        dir = +1;
    }
    void TearDown() override { std::signal(SIGALRM, SIG_DFL); }

    void tick() { GetParam().step(SIGALRM); }

    // Ticks until the message has turned at the left edge: at column 0, bound right.
    void tick_to_left_turn()
    {
        for (int i = 0; i < 1000 && !(col == 0 && dir == +1 && i > 0); ++i)
            tick();
        ASSERT_EQ(col, 0);
        ASSERT_EQ(dir, +1);
    }
};

TEST_P(Slide, TravelsEightyColumnsAndTurnsAtBothEdges)
{
    harness::CursesScreen screen(24, 80);
    // Out to the right: the first tick blanks 0..4 and draws at 1; the last
    // stands in column 75 with its "o" in the last column.
    for (int expect = 1; expect <= 75; ++expect) {
        tick();
        ASSERT_EQ(col, expect);
        ASSERT_EQ(screen.row(10), row_with_message_at(80, expect)) << "tick to column " << expect;
        ASSERT_EQ(dir, expect == 75 ? -1 : +1) << "at column " << expect;
    }
    // Back to column 0, where it turns again.
    for (int expect = 74; expect >= 0; --expect) {
        tick();
        ASSERT_EQ(col, expect);
        ASSERT_EQ(screen.row(10), row_with_message_at(80, expect)) << "tick to column " << expect;
        ASSERT_EQ(dir, expect == 0 ? +1 : -1) << "at column " << expect;
    }
    tick();
    EXPECT_EQ(col, 1);
    EXPECT_EQ(screen.row(10), row_with_message_at(80, 1));
    for (int r = 0; r < 24; ++r)
        if (r != 10) {
            EXPECT_EQ(screen.row(r), std::string(80, ' ')) << "row " << r;
        }
}

TEST_P(Slide, ReversalRightAfterTheLeftTurnGoesToColumnMinusOne)
{
    harness::CursesScreen screen(24, 80);
    tick_to_left_turn();
    dir = -dir;  // the reverse key
    tick();
    EXPECT_EQ(col, -1);
    EXPECT_EQ(dir, +1) << "the same tick turns it right again";
    if (GetParam().writes_after_refused_move) {
        EXPECT_EQ(screen.row(10), row_with_message_at(80, 5)) << "written just behind the eraser";
    } else {
        EXPECT_EQ(screen.row(10), std::string(80, ' ')) << "nothing shown, nothing stray";
    }

    // Back on the screen; a stray copy stays until the moving message passes over it.
    for (int expect = 0; expect <= 6; ++expect) {
        tick();
        ASSERT_EQ(col, expect);
        std::string want = row_with_message_at(80, expect);
        if (GetParam().writes_after_refused_move)
            for (int c = expect + 5; c <= 9; ++c)
                want[static_cast<size_t>(c)] = "hello"[c - 5];
        EXPECT_EQ(screen.row(10), want) << "message at column " << expect;
    }
}

TEST_P(Slide, RepeatedReversalsBelowZeroComeBackOntoTheScreen)
{
    harness::CursesScreen screen(24, 80);
    tick_to_left_turn();
    for (int expect = -1; expect >= -3; --expect) {
        dir = -dir;
        tick();
        ASSERT_EQ(col, expect);
        ASSERT_EQ(dir, +1) << "a negative column never counts as the right edge";
    }
    for (int expect = -2; expect <= 2; ++expect) {
        tick();
        ASSERT_EQ(col, expect);
        ASSERT_EQ(dir, +1);
    }
    EXPECT_EQ(screen.row(10).substr(2, 5), "hello");
    if (!GetParam().writes_after_refused_move) {
        EXPECT_EQ(screen.row(10), row_with_message_at(80, 2)) << "no stray copies";
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, Slide, ::testing::ValuesIn(variants),
                         [](const auto& info) { return std::string(info.param.name); });

// Narrow screens: the message alternates between columns 1 and 0.
struct Narrow {
    Variant variant;
    int cols;
};

std::ostream& operator<<(std::ostream& os, const Narrow& n) { return os << n.variant.name << " on " << n.cols << " columns"; }

class NarrowScreen : public ::testing::TestWithParam<Narrow> {};

TEST_P(NarrowScreen, AlternatesBetweenColumnsOneAndZero)
{
    const Narrow n = GetParam();
    harness::CursesScreen screen(24, n.cols);
    row = 10;
    col = 0;
    dir = +1;
    for (int i = 0; i < 6; ++i) {
        n.variant.step(SIGALRM);
        int expect = i % 2 == 0 ? 1 : 0;
        ASSERT_EQ(col, expect) << "tick " << i;
        ASSERT_EQ(dir, expect == 1 ? -1 : +1) << "tick " << i;
        if (n.cols == 6) {
            ASSERT_EQ(screen.row(10), row_with_message_at(6, expect)) << "tick " << i;
        }
    }
    std::signal(SIGALRM, SIG_DFL);
}

INSTANTIATE_TEST_SUITE_P(Sizes, NarrowScreen,
                         ::testing::Values(Narrow{variants[0], 6}, Narrow{variants[1], 6}, Narrow{variants[0], 4},
                                           Narrow{variants[1], 4}, Narrow{variants[0], 1},
                                           Narrow{variants[1], 1}),
                         [](const auto& info) {
                             return std::string(info.param.variant.name) + "_" + std::to_string(info.param.cols) +
                                    "_columns";
                         });

// Row 10 lies outside a screen of 10 lines or fewer.
struct Short {
    Variant variant;
    int lines;
};

std::ostream& operator<<(std::ostream& os, const Short& s) { return os << s.variant.name << " on " << s.lines << " lines"; }

class ShortScreen : public ::testing::TestWithParam<Short> {};

TEST_P(ShortScreen, RowTenOutsideTheScreen)
{
    const Short s = GetParam();
    harness::CursesScreen screen(s.lines, 80);
    row = 10;
    col = 0;
    dir = +1;
    s.variant.step(SIGALRM);
    s.variant.step(SIGALRM);
    EXPECT_EQ(col, 2) << "the state moves on all the same";
    std::string shown;
    for (int r = 0; r < s.lines; ++r)
        shown += screen.row(r) + "\n";
    if (s.variant.writes_after_refused_move) {
        // Each text lands where the cursor stands, just behind the one before:
        // eraser 0..4, message 5..9, eraser 10..14, message 15..19.
        std::string want = row_with_message_at(80, 15);
        want.replace(5, 5, "hello");
        EXPECT_EQ(screen.row(0), want) << shown;
    } else {
        for (int r = 0; r < s.lines; ++r) {
            EXPECT_EQ(screen.row(r), std::string(80, ' ')) << "row " << r;
        }
    }
    std::signal(SIGALRM, SIG_DFL);
}

TEST(ShortScreenBoundary, ElevenLinesHoldRowTen)
{
    for (const Variant& v : variants) {
        harness::CursesScreen screen(11, 80);
        row = 10;
        col = 0;
        dir = +1;
        v.step(SIGALRM);
        EXPECT_EQ(screen.row(10), row_with_message_at(80, 1)) << v.name;
        std::signal(SIGALRM, SIG_DFL);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ShortScreen,
                         ::testing::Values(Short{variants[0], 10}, Short{variants[1], 10}, Short{variants[0], 5},
                                           Short{variants[1], 5}),
                         [](const auto& info) {
                             return std::string(info.param.variant.name) + "_" + std::to_string(info.param.lines) +
                                    "_lines";
                         });

}  // namespace
