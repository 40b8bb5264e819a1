// What a step of each animation writes to the terminal, against the least it
// needs: the cells that changed, and a cursor address to each stretch of them
// (and ballbox's park in the corner). A step that draws more than its change
// (the whole screen at every tick, say) is found here, and one that sends
// less than its changed cells cannot have drawn them. Measured over many steps
// of a steady run, the figures do not depend on timing: the bytes each step
// needs are the same however late it comes.
// (After a resize: with the other resizes, in tests/screen/window_resize_test.cpp.)

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "curses_programs_watch.h"
#include "program_run.h"
#include "step_bytes.h"

using namespace std::chrono_literals;
using curses_hardening::CursesProgram;
using curses_hardening::Mover;
using curses_hardening::no_more_than_the_change_needs;
using harness::Program;

namespace {

class StepBytes : public ::testing::TestWithParam<CursesProgram> {};

TEST_P(StepBytes, NoMoreThanTheChangeNeeds)
{
    const CursesProgram& p = GetParam();
    Program run(p.name);
    Mover mover(p, run.rows(), run.cols());
    ASSERT_TRUE(mover.moves(run, 3, 10s)) << mover.describe() << "\n" << run.screen();
    run.send(curses_hardening::speed_up(p));
    no_more_than_the_change_needs(run, mover, p, mover.steps(run) + 2);  // past the keys' own echo of nothing
}

INSTANTIATE_TEST_SUITE_P(CursesPrograms, StepBytes, ::testing::ValuesIn(curses_hardening::curses_programs()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
