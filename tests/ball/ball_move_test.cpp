// The motion step tick by tick on curses' own screen, without a timer: each call
// of ball_move(SIGALRM) is one tick.

#include <gtest/gtest.h>

#include <curses.h>
#include <sys/time.h>
#include <time.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ball_move.h"
#include "curses_screen.h"

namespace {

using Cell = std::pair<int, int>;

auto fields(const BallState& b)
{
    return std::make_tuple(b.row_pos, b.col_pos, b.row_period, b.col_period, b.row_countdown,
                           b.col_countdown, b.row_dir, b.col_dir, b.glyph);
}

std::string describe(const BallState& b)
{
    return "row " + std::to_string(b.row_pos) + " col " + std::to_string(b.col_pos) + " periods " +
           std::to_string(b.row_period) + "/" + std::to_string(b.col_period) + " countdowns " +
           std::to_string(b.row_countdown) + "/" + std::to_string(b.col_countdown) + " dirs " +
           std::to_string(b.row_dir) + "/" + std::to_string(b.col_dir);
}

// The start of a run: the values the program gives the ball, and the ball drawn.
void start_ball()
{
    the_ball = BallState{10, 10, 8, 5, 8, 5, 1, 1, 'o'};
    mvaddch(10, 10, 'o');
    refresh();
}

void tick()
{
    ball_move(SIGALRM);
}

class BallStep : public ::testing::Test {
protected:
    // A screen of its own for each test.
    void open(int rows, int cols) { screen_.emplace(rows, cols); }

    std::vector<std::string> snapshot() const
    {
        std::vector<std::string> rows;
        for (int r = 0; r < LINES; ++r)
            rows.push_back(screen_->row(r));
        return rows;
    }

    std::vector<Cell> balls() const
    {
        std::vector<Cell> out;
        for (int r = 0; r < LINES; ++r)
            for (int c = 0; c < COLS; ++c)
                if (screen_->cell(r, c) == 'o')
                    out.push_back({r, c});
        return out;
    }

    bool on_screen(int r, int c) const { return r >= 0 && r < LINES && c >= 0 && c < COLS; }

    // One tick, checked whatever it did: a tick that moves nothing leaves the
    // screen as it was and refreshes nothing; one that moves shows the ball at its
    // new cell alone, parks the cursor and refreshes.
    void checked_tick()
    {
        auto before = snapshot();
        auto cursor = screen_->cursor();
        Cell old{the_ball.row_pos, the_ball.col_pos};
        touchwin(stdscr);  // only a refresh clears it
        tick();
        Cell now{the_ball.row_pos, the_ball.col_pos};
        if (now == old) {
            EXPECT_EQ(snapshot(), before) << "a tick without a step wrote";
            EXPECT_EQ(screen_->cursor(), cursor);
            EXPECT_TRUE(is_wintouched(stdscr)) << "a tick without a step refreshed";
            return;
        }
        std::vector<Cell> expected;
        if (on_screen(now.first, now.second))
            expected.push_back(now);
        EXPECT_EQ(balls(), expected) << describe(the_ball);
        EXPECT_EQ(screen_->cursor(), Cell(LINES - 1, COLS - 1)) << "the cursor is parked";
        EXPECT_FALSE(is_wintouched(stdscr)) << "a step refreshes the screen";
    }

    std::optional<harness::CursesScreen> screen_;
};

TEST_F(BallStep, FirstTicksFromTheStart)
{
    open(24, 80);
    start_ball();
    const std::map<int, Cell> expected = {
        {5, {10, 11}}, {8, {11, 11}}, {10, {11, 12}}, {15, {11, 13}}, {16, {12, 13}}, {40, {15, 18}},
    };
    for (int t = 1; t <= 40; ++t) {
        SCOPED_TRACE("tick " + std::to_string(t));
        checked_tick();
        if (t <= 4) {
            EXPECT_EQ(Cell(the_ball.row_pos, the_ball.col_pos), Cell(10, 10));
        }
        if (auto it = expected.find(t); it != expected.end()) {
            EXPECT_EQ(Cell(the_ball.row_pos, the_ball.col_pos), it->second);
        }
    }
    // Tick 40 steps both axes: the countdowns are both reloaded.
    EXPECT_EQ(the_ball.row_countdown, 8);
    EXPECT_EQ(the_ball.col_countdown, 5);
}

TEST_F(BallStep, ReinstallsItselfOnEveryTick)
{
    open(24, 80);
    start_ball();
    for (int t = 1; t <= 5; ++t) {  // ticks 1 to 4 move nothing, tick 5 moves
        signal(SIGALRM, SIG_DFL);
        tick();
        struct sigaction now {};
        sigaction(SIGALRM, nullptr, &now);
        EXPECT_EQ(now.sa_handler, &ball_move) << "tick " << t;
    }
    signal(SIGALRM, SIG_DFL);
}

// A tick that fell due while the step was held up (the program stopped, or
// not run under load) waits when the step begins, and the step's ignoring
// of SIGALRM throws it away. The system sets a repeating timer going again
// only as it delivers its tick, so the ticks must not end there.
TEST_F(BallStep, TicksGoOnAfterOneWaitedWhileTheStepBegan)
{
    static volatile sig_atomic_t ticks = 0;
    sigset_t alarm, before;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    // As while a handler runs; the screen's own thread, started after this,
    // keeps it held for good, so that every tick comes to this one.
    sigprocmask(SIG_BLOCK, &alarm, &before);
    open(24, 80);
    start_ball();
    struct itimerval every_10ms {{0, 10000}, {0, 10000}};
    setitimer(ITIMER_REAL, &every_10ms, nullptr);
    auto stop_the_timer = [&] {
        struct itimerval stop {};
        setitimer(ITIMER_REAL, &stop, nullptr);
        signal(SIGALRM, SIG_IGN);  // and no tick left waiting
        sigprocmask(SIG_SETMASK, &before, nullptr);
        signal(SIGALRM, SIG_DFL);
    };
    // A tick falls due and waits, held back.
    struct timespec wait {0, 1'000'000};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    sigset_t waiting;
    bool held = false;
    while (!(held = sigpending(&waiting) == 0 && sigismember(&waiting, SIGALRM)) &&
           std::chrono::steady_clock::now() < deadline)
        nanosleep(&wait, nullptr);
    if (!held)
        stop_the_timer();
    ASSERT_TRUE(held) << "no tick waiting when the step began";
    tick();
    signal(SIGALRM, [](int) { ticks = ticks + 1; });
    sigprocmask(SIG_SETMASK, &before, nullptr);
    for (int i = 0; i < 40 && ticks < 3; ++i) {
        wait = {0, 10'000'000};
        nanosleep(&wait, nullptr);
    }
    stop_the_timer();
    EXPECT_GE(ticks, 3) << "the timer ended with the tick the step threw away";
}

struct Edge {
    const char* name;
    BallState start;
    Cell edge;    // where the first tick puts it
    Cell inward;  // where the second tick puts it
    int row_dir_on_edge;
    int col_dir_on_edge;
};

void PrintTo(const Edge& e, std::ostream* os)
{
    *os << e.name;
}

class BallTurns : public BallStep, public ::testing::WithParamInterface<Edge> {};

TEST_P(BallTurns, DrawnOnTheEdgeThenBackInside)
{
    const Edge& e = GetParam();
    open(24, 80);
    the_ball = e.start;
    tick();
    EXPECT_EQ(Cell(the_ball.row_pos, the_ball.col_pos), e.edge);
    EXPECT_EQ(screen_->cell(e.edge.first, e.edge.second), 'o') << "the edge cell is part of the box";
    EXPECT_EQ(the_ball.row_dir, e.row_dir_on_edge);
    EXPECT_EQ(the_ball.col_dir, e.col_dir_on_edge);
    checked_tick();
    EXPECT_EQ(Cell(the_ball.row_pos, the_ball.col_pos), e.inward);
    EXPECT_EQ(screen_->cell(e.edge.first, e.edge.second), ' ');
}

INSTANTIATE_TEST_SUITE_P(
    BallEdges, BallTurns,
    ::testing::Values(
        Edge{"bottom", {19, 40, 1, 0, 1, 3, 1, 1, 'o'}, {20, 40}, {19, 40}, -1, 1},
        Edge{"top", {6, 40, 1, 0, 1, 3, -1, 1, 'o'}, {5, 40}, {6, 40}, 1, 1},
        Edge{"left", {12, 11, 0, 1, 3, 1, 1, -1, 'o'}, {12, 10}, {12, 11}, 1, 1},
        Edge{"right", {12, 69, 0, 1, 3, 1, 1, 1, 'o'}, {12, 70}, {12, 69}, 1, -1},
        Edge{"corner", {19, 69, 1, 1, 1, 1, 1, 1, 'o'}, {20, 70}, {19, 69}, -1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BallStep, LongRunStaysInTheBoxAndReachesEveryEdge)
{
    open(24, 80);
    start_ball();
    std::set<int> rows, cols;
    for (int t = 1; t <= 4000; ++t) {
        BallState before = the_ball;
        tick();
        const BallState& b = the_ball;
        ASSERT_TRUE(b.row_pos >= BOX_TOP && b.row_pos <= BOX_BOTTOM) << "tick " << t << ": " << describe(b);
        ASSERT_TRUE(b.col_pos >= BOX_LEFT && b.col_pos <= BOX_RIGHT) << "tick " << t << ": " << describe(b);
        ASSERT_TRUE(b.row_dir == 1 || b.row_dir == -1) << describe(b);
        ASSERT_TRUE(b.col_dir == 1 || b.col_dir == -1) << describe(b);
        ASSERT_TRUE(b.row_countdown >= 1 && b.row_countdown <= 8) << describe(b);
        ASSERT_TRUE(b.col_countdown >= 1 && b.col_countdown <= 5) << describe(b);
        ASSERT_LE(std::abs(b.row_pos - before.row_pos), 1);
        ASSERT_LE(std::abs(b.col_pos - before.col_pos), 1);
        ASSERT_EQ(screen_->cell(b.row_pos, b.col_pos), 'o') << "tick " << t;
        if (t % 97 == 0) {
            ASSERT_EQ(balls().size(), 1u) << "no trail at tick " << t;
        }
        rows.insert(b.row_pos);
        cols.insert(b.col_pos);
    }
    EXPECT_EQ(*rows.begin(), BOX_TOP);
    EXPECT_EQ(*rows.rbegin(), BOX_BOTTOM);
    EXPECT_EQ(*cols.begin(), BOX_LEFT);
    EXPECT_EQ(*cols.rbegin(), BOX_RIGHT);
}

TEST_F(BallStep, HaltedColumnsLeaveTheBallGoingUpAndDown)
{
    open(24, 80);
    start_ball();
    for (int t = 0; t < 23; ++t)
        tick();
    ASSERT_EQ(the_ball.col_pos, 14);
    int frozen_countdown = the_ball.col_countdown;
    the_ball.col_period = 0;
    std::set<int> rows;
    for (int t = 0; t < 300; ++t) {
        checked_tick();
        ASSERT_EQ(the_ball.col_pos, 14);
        ASSERT_EQ(the_ball.col_countdown, frozen_countdown);
        rows.insert(the_ball.row_pos);
    }
    EXPECT_EQ(*rows.begin(), BOX_TOP);
    EXPECT_EQ(*rows.rbegin(), BOX_BOTTOM);
    EXPECT_EQ(rows.size(), 16u);
}

TEST_F(BallStep, BothHaltedNothingMovesNothingIsWritten)
{
    open(24, 80);
    start_ball();
    for (int t = 0; t < 7; ++t)
        tick();
    the_ball.row_period = 0;
    the_ball.col_period = -1;
    BallState frozen = the_ball;
    auto shown = snapshot();
    for (int t = 0; t < 200; ++t) {
        checked_tick();
        ASSERT_EQ(fields(the_ball), fields(frozen)) << describe(the_ball);
    }
    EXPECT_EQ(snapshot(), shown);
}

TEST_F(BallStep, LoweredPeriodWaitsForTheCountdownInProgress)
{
    open(24, 80);
    start_ball();
    tick();
    ASSERT_EQ(the_ball.row_countdown, 7);
    the_ball.row_period = 1;
    std::vector<int> rows;
    for (int t = 2; t <= 11; ++t) {
        checked_tick();
        rows.push_back(the_ball.row_pos);
    }
    // ticks 2..7 still count down the old 7; tick 8 steps, then every tick.
    EXPECT_EQ(rows, (std::vector<int>{10, 10, 10, 10, 10, 10, 11, 12, 13, 14}));
}

TEST_F(BallStep, FrozenCountdownGoesOnWhereItStood)
{
    open(24, 80);
    start_ball();
    for (int t = 0; t < 3; ++t)
        tick();
    ASSERT_EQ(the_ball.row_countdown, 5);
    the_ball.row_period = 0;
    for (int t = 0; t < 50; ++t)
        tick();
    EXPECT_EQ(the_ball.row_pos, 10);
    EXPECT_EQ(the_ball.row_countdown, 5);
    the_ball.row_period = 3;
    std::vector<int> rows;
    for (int t = 1; t <= 11; ++t) {
        checked_tick();
        rows.push_back(the_ball.row_pos);
    }
    // The five ticks left over first, then one row every three ticks.
    EXPECT_EQ(rows, (std::vector<int>{10, 10, 10, 10, 11, 11, 11, 12, 12, 12, 13}));
}

TEST_F(BallStep, ScreenSmallerThanTheBoxSkipsCellsNotMotion)
{
    const int ticks = 400;
    std::vector<BallState> reference;
    open(24, 80);
    start_ball();
    for (int t = 0; t < ticks; ++t) {
        tick();
        reference.push_back(the_ball);
    }
    screen_.reset();

    open(16, 50);
    ASSERT_EQ(LINES, 16);
    ASSERT_EQ(COLS, 50);
    start_ball();
    bool was_off = false, came_back = false;
    for (int t = 0; t < ticks; ++t) {
        SCOPED_TRACE("tick " + std::to_string(t + 1));
        checked_tick();
        ASSERT_EQ(fields(the_ball), fields(reference[static_cast<size_t>(t)])) << describe(the_ball);
        bool on = on_screen(the_ball.row_pos, the_ball.col_pos);
        if (!on)
            was_off = true;
        else if (was_off)
            came_back = true;
    }
    EXPECT_TRUE(was_off);
    EXPECT_TRUE(came_back) << "the ball shows again when it comes back onto the screen";
}

struct Bounce {
    int row, col, row_dir, col_dir;
    int result, row_dir_after, col_dir_after;
};

TEST(BounceOrLose, SetsTheDirectionsInwardOnTheEdges)
{
    const Bounce cases[] = {
        {5, 70, -1, 1, 1, 1, -1},    // top right corner: both turn
        {12, 40, 1, -1, 0, 1, -1},   // inside: nothing
        {20, 10, 1, -1, 1, -1, 1},   // bottom left corner
        {5, 40, 1, 1, 1, 1, 1},      // on the top row already going down: still an edge
        {20, 40, -1, -1, 1, -1, -1}, // bottom row, already going up
        {12, 10, -1, -1, 1, -1, 1},  // left column turns only the columns
        {12, 70, 1, 1, 1, 1, -1},    // right column
        {4, 71, -1, 1, 0, -1, 1},    // outside the box is no edge
        {21, 9, 1, -1, 0, 1, -1},
    };
    for (const auto& c : cases) {
        BallState b{c.row, c.col, 3, 4, 2, 1, c.row_dir, c.col_dir, 'o'};
        int got = bounce_or_lose(&b);
        SCOPED_TRACE("row " + std::to_string(c.row) + " col " + std::to_string(c.col));
        EXPECT_EQ(got, c.result);
        EXPECT_EQ(b.row_dir, c.row_dir_after);
        EXPECT_EQ(b.col_dir, c.col_dir_after);
        EXPECT_EQ(std::make_tuple(b.row_pos, b.col_pos, b.row_period, b.col_period, b.row_countdown,
                                  b.col_countdown, b.glyph),
                  std::make_tuple(c.row, c.col, 3, 4, 2, 1, 'o'))
            << "only the directions change";
    }
}

}  // namespace
