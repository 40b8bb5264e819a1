// ballbox end to end: the real program on a pseudo-terminal, keys typed into it,
// the ball followed through everything it drew.

#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ball_trace.h"
#include "program_run.h"
#include "terminal_modes.h"

using namespace std::chrono_literals;
using balltest::BallTrace;
using balltest::Seen;
using harness::Program;
using harness::seconds;

namespace {

using Cell = std::pair<int, int>;


std::string path_text(const BallTrace& trace, size_t from = 0)
{
    std::ostringstream s;
    for (size_t i = from; i < trace.size(); ++i)
        s << "(" << trace[i].row << "," << trace[i].col << ") ";
    return s.str();
}

// The modes a terminal has before any program touches it.
void expect_same_modes(const termios& got, const termios& want)
{
    EXPECT_EQ(harness::modes_differ(want, got), "");
    EXPECT_EQ(cfgetispeed(&got), cfgetispeed(&want));
    EXPECT_EQ(cfgetospeed(&got), cfgetospeed(&want));
}

// While it runs: cbreak without echo.
bool in_key_mode(const Program& run)
{
    termios t {};
    return tcgetattr(run.terminal_fd(), &t) == 0 && !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO);
}

int balls_shown(const Program& run)
{
    int n = 0;
    for (int r = 0; r < run.rows(); ++r)
        for (int c = 0; c < run.cols(); ++c)
            n += run.cell(r, c) == U'o';
    return n;
}

// The last n steps, all after step `from`, each changed the column alone (col_moves) or the row alone.
bool last_steps_only(const BallTrace& trace, size_t from, size_t n, bool col_moves)
{
    if (trace.size() < from + n + 1 || n == 0)
        return false;
    for (size_t i = trace.size() - n; i < trace.size(); ++i) {
        bool row_changed = trace[i].row != trace[i - 1].row;
        bool col_changed = trace[i].col != trace[i - 1].col;
        if (col_moves ? (row_changed || !col_changed) : (col_changed || !row_changed))
            return false;
    }
    return true;
}

std::vector<size_t> row_changes(const BallTrace& trace, size_t from)
{
    std::vector<size_t> at;
    for (size_t i = std::max<size_t>(from, 1); i < trace.size(); ++i)
        if (trace[i].row != trace[i - 1].row)
            at.push_back(i);
    return at;
}

// Nothing moves: no step shows within the time (the ball steps every 160 ms at most).
bool nothing_drawn_for(Program& run, BallTrace& trace, harness::Clock::duration quiet)
{
    size_t steps = trace.size();
    return !run.wait_for([&] { trace.update(run); return trace.size() > steps || !run.running(); }, quiet);
}

void quit_and_expect_clean_end(Program& run)
{
    run.send("Q");
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end) << "still running after Q\n" << run.screen();
    EXPECT_TRUE(end->exited) << harness::describe(*end);
    EXPECT_EQ(end->status, 0);
    EXPECT_EQ(run.stderr_output(), "");

    termios after {};
    ASSERT_EQ(tcgetattr(run.terminal_fd(), &after), 0);
    expect_same_modes(after, harness::fresh_terminal_modes());

    // Back on the ordinary screen, on which nothing was drawn.
    EXPECT_FALSE(run.alt_screen());
    EXPECT_EQ(balls_shown(run), 0) << run.screen();
    std::string out = run.terminal_output();
    size_t left = out.rfind("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos) << "curses ended";
    EXPECT_EQ(out.find('o', left), std::string::npos) << "a step drew after curses ended";
    EXPECT_EQ(out.find("\x1b[?1049h", left), std::string::npos) << "curses started again";
}

struct Size {
    int rows, cols;
};

void PrintTo(const Size& s, std::ostream* os)
{
    *os << s.rows << "x" << s.cols;
}

// On the full box, and on a terminal too narrow for it (the ball goes out of
// sight on the right and comes back).
class Ballbox : public ::testing::TestWithParam<Size> {};

TEST_P(Ballbox, ShowsAtItsStartCellThenStepsOnTheTick)
{
    auto [rows, cols] = GetParam();
    Program run("ballbox", {.rows = rows, .cols = cols});
    BallTrace trace(rows, cols);
    ASSERT_TRUE(run.wait_for([&] { trace.update(run); return trace.size() >= 6; }, 10s))
        << path_text(trace) << "\n" << run.screen();
    EXPECT_TRUE(run.alt_screen());
    EXPECT_TRUE(in_key_mode(run));
    ASSERT_TRUE(run.wait_for([&] { return run.cursor() == Cell(rows - 1, cols - 1); }, 5s))
        << "the cursor is parked in the bottom-right cell\n" << run.screen();

    // Ticks 5, 8, 10, 15 and 16 of the step: one column every 5 ticks, one row every 8.
    const std::vector<Cell> first = {{10, 10}, {10, 11}, {11, 11}, {11, 12}, {11, 13}, {12, 13}};
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(Cell(trace[i].row, trace[i].col), first[i]) << "step " << i << ": " << path_text(trace);
    if (rows > 20) {
        // Tick 40 moves both ways at once to row 15, column 18: 800 ms after the start.
        ASSERT_TRUE(run.wait_for([&] { trace.update(run); return trace.size() >= 13; }, 10s));
        EXPECT_EQ(Cell(trace[12].row, trace[12].col), Cell(15, 18)) << path_text(trace);
        EXPECT_GT(seconds(trace[12].at), 0.7);
        EXPECT_LT(seconds(trace[12].at - trace[1].at), 5.0);
    }
    quit_and_expect_clean_end(run);
}

TEST_P(Ballbox, KeysSlowAndHaltEachAxisByItself)
{
    auto [rows, cols] = GetParam();
    Program run("ballbox", {.rows = rows, .cols = cols});
    BallTrace trace(rows, cols);
    auto follow = [&](const std::function<bool()>& cond, const char* what) {
        bool ok = run.wait_for([&] { trace.update(run); return cond(); }, 10s);
        EXPECT_TRUE(ok) << what << "\n" << path_text(trace) << "\n" << run.screen();
        return ok;
    };
    // Exact tick counts only where every step shows.
    const bool whole_box_shows = rows > 20 && cols > 70;
    if (!follow([&] { return trace.size() >= 3; }, "the ball moves"))
        return;

    // Five presses of f bring col_period from 5 to 0: only the rows go on.
    size_t mark = trace.size();
    run.send("fffff");
    if (!follow([&] { return last_steps_only(trace, mark, 4, false); }, "sideways motion stops"))
        return;

    // Eight of F bring row_period from 8 to 0 as well: nothing moves any more.
    run.send("FFFFFFFF");
    mark = trace.size();
    // Let a step already on its way arrive; a ball still moving makes two more.
    run.wait_for([&] { trace.update(run); return trace.size() > mark + 1; }, 500ms);
    mark = trace.size();
    EXPECT_TRUE(nothing_drawn_for(run, trace, 600ms)) << "still moving: " << path_text(trace, mark);

    // The interrupt key is ignored. It comes while nothing moves: the terminal
    // throws away what is typed ahead and not yet written out when it is pressed.
    run.interrupt_key();
    EXPECT_TRUE(nothing_drawn_for(run, trace, 600ms)) << path_text(trace, mark);
    ASSERT_TRUE(run.running()) << harness::describe(*run.ending());
    // So is the quit key.
    run.quit_key();
    EXPECT_TRUE(nothing_drawn_for(run, trace, 600ms)) << path_text(trace, mark);
    ASSERT_TRUE(run.running()) << harness::describe(*run.ending());

    // No key of the program: a lower-case q, another letter, an arrow and a function key.
    run.send("q");
    run.send("x");
    run.send("\x1b[A");
    run.send("\x1b[15~");
    EXPECT_TRUE(nothing_drawn_for(run, trace, 600ms)) << path_text(trace, mark);
    ASSERT_TRUE(run.running()) << harness::describe(*run.ending());

    // Sideways again at a period of 1: a column every tick, no row.
    run.send("s");
    if (!follow([&] { return last_steps_only(trace, mark, 12, true); }, "sideways motion again"))
        return;

    // The rows back at their start period of 8.
    run.send("SSSSSSSS");
    mark = trace.size();
    if (!follow([&] { return row_changes(trace, mark).size() >= 4; }, "vertical motion again"))
        return;
    if (whole_box_shows) {
        auto turns = row_changes(trace, mark);
        for (size_t i = 2; i < turns.size(); ++i)
            EXPECT_EQ(turns[i] - turns[i - 1], 8u) << "one row per 8 ticks: " << path_text(trace, mark);
        for (size_t i = mark + 1; i < trace.size(); ++i)
            EXPECT_EQ(std::abs(trace[i].col - trace[i - 1].col), 1) << "a column every tick: " << path_text(trace, mark);
    }

    quit_and_expect_clean_end(run);
}

INSTANTIATE_TEST_SUITE_P(BallTerminals, Ballbox, ::testing::Values(Size{24, 80}, Size{24, 50}),
                         [](const auto& info) {
                             return std::to_string(info.param.rows) + "x" + std::to_string(info.param.cols);
                         });

TEST(BallboxSmall, BallLeavesTheScreenAndComesBack)
{
    Program run("ballbox", {.rows = 16, .cols = 50});
    BallTrace trace(16, 50);
    // Last seen at tick 45 on row 15, column 19; back at tick 120 on row 15, column 34.
    auto back = [&] {
        for (size_t i = 1; i < trace.size(); ++i)
            if (Cell(trace[i].row, trace[i].col) == Cell(15, 34))
                return true;
        return false;
    };
    ASSERT_TRUE(run.wait_for([&] { trace.update(run); return back(); }, 15s)) << path_text(trace);
    size_t i = 1;
    while (Cell(trace[i].row, trace[i].col) != Cell(15, 34))
        ++i;
    EXPECT_EQ(Cell(trace[i - 1].row, trace[i - 1].col), Cell(15, 19)) << path_text(trace);
    EXPECT_GT(seconds(trace[i].at - trace[i - 1].at), 1.0) << "hidden for 75 ticks";
    for (const Seen& s : trace.seen()) {
        EXPECT_LT(s.row, 16);
        EXPECT_LT(s.col, 50);
    }
    EXPECT_EQ(balls_shown(run), 1) << run.screen();
    quit_and_expect_clean_end(run);
}

TEST(BallboxInput, EndOfInputEndsItAsQuitDoes)
{
    Program run("ballbox", {.input = harness::Input::null});
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end) << "still running with standard input at its end\n" << run.screen();
    EXPECT_TRUE(end->exited) << harness::describe(*end);
    EXPECT_EQ(end->status, 0);
    EXPECT_LT(seconds(end->at), 3.0);
    EXPECT_LT(end->cpu_seconds, 1.0);
    EXPECT_EQ(run.stderr_output(), "");
    termios after {};
    ASSERT_EQ(tcgetattr(run.terminal_fd(), &after), 0);
    expect_same_modes(after, harness::fresh_terminal_modes());
    EXPECT_FALSE(run.alt_screen());
}

}  // namespace
