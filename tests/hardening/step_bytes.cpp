/*
 * Measures how many bytes a program wrote to the terminal over 20 recorded steps and holds that
 * against a cost estimated from the replayed screen. The mover supplies the places with their
 * times and costs; the raw chunks that arrived after the first time and up to the last are then
 * summed.
 */
#include "step_bytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "screen_replay.h"

using namespace std::chrono_literals;

namespace curses_hardening {

void no_more_than_the_change_needs(harness::Program& run, Mover& mover, const CursesProgram& p, size_t first)
{
    const size_t steps = 20;
    ASSERT_TRUE(mover.moves(run, steps + 3, 20s)) << mover.describe();

    const auto& places = mover.places(run);
    const bool parks = p.is_ball;
    // The place at first only marks the start: its own cost belongs to the step before it, so both
    // the sum and the chunk window leave it out. On a 24 by 80 window a park adds 4 + 2 + 2 = 8
    // bytes to each step.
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

}  // namespace curses_hardening
