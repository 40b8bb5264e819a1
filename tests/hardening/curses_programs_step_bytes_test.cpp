// What a step of each animation writes to the terminal, against the least it
// needs: the cells that changed, and a cursor address to each stretch of them
// (and ballbox's park in the corner). A step that draws more than its change
// (the whole screen at every tick, say) is found here, and one that sends
// less than its changed cells cannot have drawn them. Measured over many steps
// of a steady run, the figures do not depend on timing: the bytes each step
// needs are the same however late it comes.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "curses_programs_watch.h"
#include "program_run.h"
#include "screen_replay.h"

using namespace std::chrono_literals;
using curses_hardening::CursesProgram;
using curses_hardening::Mover;
using harness::Program;

namespace {

class StepBytes : public ::testing::TestWithParam<CursesProgram> {};

// Measured over the steps after first, at the window's size then.
void no_more_than_the_change_needs(Program& run, Mover& mover, const CursesProgram& p, size_t first);

TEST_P(StepBytes, NoMoreThanTheChangeNeeds)
{
    const CursesProgram& p = GetParam();
    Program run(p.name);
    Mover mover(p, run.rows(), run.cols());
    ASSERT_TRUE(mover.moves(run, 3, 10s)) << mover.describe() << "\n" << run.screen();
    run.send(curses_hardening::speed_up(p));
    no_more_than_the_change_needs(run, mover, p, mover.steps(run) + 2);  // past the keys' own echo of nothing
}

// After a resize the step draws the whole screen once, and then again only
// what it changes (not the whole screen at every tick from then on).
TEST_P(StepBytes, NoMoreThanTheChangeNeedsAfterAResize)
{
    const CursesProgram& p = GetParam();
    Program run(p.name);
    Mover mover(p, run.rows(), run.cols());
    ASSERT_TRUE(mover.moves(run, 3, 10s)) << mover.describe() << "\n" << run.screen();
    run.send(curses_hardening::speed_up(p));
    auto resized_at = run.elapsed();
    run.resize(22, 76);
    auto redrawn = [&] { return curses_hardening::output_since(run, resized_at).find("\x1b[2J") != std::string::npos; };
    ASSERT_TRUE(run.wait_for(redrawn, 5s)) << "the whole screen never drawn anew after the resize";
    ASSERT_TRUE(mover.moves(run, 1, 10s)) << mover.describe();
    no_more_than_the_change_needs(run, mover, p, mover.steps(run) + 2);  // past the redraw of the whole screen
}

void no_more_than_the_change_needs(Program& run, Mover& mover, const CursesProgram& p, size_t first)
{
    const size_t steps = 20;
    ASSERT_TRUE(mover.moves(run, steps + 3, 20s)) << mover.describe();

    const auto& places = mover.places(run);
    const bool parks = p.is_ball;
    double least = 0, cells = 0;
    for (size_t i = first + 1; i <= first + steps; ++i) {
        least += places[i].changed_cells + places[i].cursor_move_bytes +
                 (parks ? harness::cursor_address_length(run.rows() - 1, run.cols() - 1) : 0);
        cells += places[i].changed_cells;
    }
    std::string written;
    for (const auto& chunk : run.terminal_chunks())
        if (chunk.at > places[first].at && chunk.at <= places[first + steps].at)
            written += chunk.bytes;
    double per_step = static_cast<double>(written.size()) / steps;
    SCOPED_TRACE(std::to_string(per_step) + " bytes a step; least " + std::to_string(least / steps) +
                 ", of them changed cells " + std::to_string(cells / steps));
    EXPECT_GE(per_step, cells / steps);
    // ncurses often moves the cursor more cheaply than a full address; the
    // bound leaves room for a dearer move now and then, not for a redraw.
    EXPECT_LE(per_step, 1.3 * least / steps);
    EXPECT_EQ(written.find("\x1b[2J"), std::string::npos) << "the screen cleared and drawn anew";
    run.send("Q");
    EXPECT_TRUE(run.wait_exit(5s));
}

INSTANTIATE_TEST_SUITE_P(CursesPrograms, StepBytes, ::testing::ValuesIn(curses_hardening::curses_programs()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
