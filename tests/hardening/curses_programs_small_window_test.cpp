// A window too small for the picture: fewer rows than the message's row 10,
// and narrower than the ball's box. Whatever a program draws while the window
// is that small (marquee writes "hello" where the cursor stands; marquee_sigio's
// first draw lands at the top left), nothing of it survives a change of size:
// once the window is large again, the screen shows the picture and nothing
// else, also where nothing moves.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "curses_programs_watch.h"
#include "program_run.h"

using namespace std::chrono_literals;
using curses_hardening::CursesProgram;
using curses_hardening::Mover;
using curses_hardening::picture_alone;
using curses_hardening::shows_anywhere;
using curses_hardening::strays;
using curses_hardening::curses_program;
using harness::Program;

namespace {

const int small_rows = 8;
const int small_cols = 30;

struct SmallCase {
    const char* name;
    CursesProgram program;
    bool small_from_start;    // else made small while it runs
    std::string halt;         // keys that stop the motion first (ballbox only)
    std::string small_shows;  // what the small window gets, waited for there
};

void PrintTo(const SmallCase& c, std::ostream* os) { *os << c.name; }

class TooSmallWindow : public ::testing::TestWithParam<SmallCase> {};

TEST_P(TooSmallWindow, NothingOfItSurvivesTheWindowGrowingAgain)
{
    const SmallCase& c = GetParam();
    const CursesProgram& p = c.program;
    Program run(p.name, c.small_from_start ? harness::Options{.rows = small_rows, .cols = small_cols}
                                           : harness::Options{});
    std::pair<int, int> cell{-1, -1};  // where the halted ball stands
    if (c.small_from_start) {
        ASSERT_TRUE(run.wait_for([&] { return run.alt_screen(); }, 5s)) << run.screen();
    } else {
        Mover mover(p, run.rows(), run.cols());
        ASSERT_TRUE(mover.moves(run, 2, 10s)) << mover.describe() << "\n" << run.screen();
        if (!c.halt.empty()) {
            run.send(c.halt);
            // Stands still: no new place for longer than its slowest step.
            size_t steps = mover.steps(run);
            ASSERT_TRUE(run.wait_for([&] {
                size_t now = mover.steps(run);
                bool still = now == steps && !run.wait_for([&] { return mover.steps(run) != now; }, 500ms);
                steps = mover.steps(run);
                return still;
            }, 10s)) << "still moving; " << mover.describe();
            cell = {mover.places(run).back().row, mover.places(run).back().col};
        }
        size_t before = run.terminal_output().size();
        run.resize(small_rows, small_cols);
        ASSERT_TRUE(run.wait_for([&] { return run.terminal_output().size() > before; }, 5s))
            << "the small size never drawn";
    }
    if (!c.small_shows.empty()) {
        ASSERT_TRUE(run.wait_for([&] { return shows_anywhere(run, c.small_shows); }, 5s))
            << "the small window never got its " << c.small_shows << "\n" << run.screen();
    }
    ASSERT_TRUE(run.running()) << harness::describe(*run.ending());

    run.resize(24, 80);
    ASSERT_TRUE(run.wait_for([&] { return picture_alone(run, p); }, 3s))
        << "not the picture alone after the window grew\n" << run.screen();
    if (cell.first >= 0) {
        EXPECT_EQ(run.cell(cell.first, cell.second), U'o') << "not at its cell\n" << run.screen();
    } else {
        Mover after(p, 24, 80);
        ASSERT_TRUE(after.moves(run, 2, 10s)) << "goes on; " << after.describe();
        EXPECT_TRUE(picture_alone(run, p)) << run.screen();
    }

    run.send("Q");
    auto end = run.wait_exit(3s);
    ASSERT_TRUE(end) << "Q not taken\n" << run.screen();
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
}

INSTANTIATE_TEST_SUITE_P(
    CursesPrograms, TooSmallWindow,
    ::testing::Values(SmallCase{"ballbox", curses_program("ballbox"), false, "", ""},
                      SmallCase{"ballbox_halted", curses_program("ballbox"), false, "fffffFFFFFFFF", ""},
                      SmallCase{"ballbox_from_the_start", curses_program("ballbox"), true, "", ""},
                      // marquee writes its text where the cursor stands: copies.
                      SmallCase{"marquee", curses_program("marquee"), false, "", "hello"},
                      SmallCase{"marquee_from_the_start", curses_program("marquee"), true, "", "hello"},
                      SmallCase{"marquee_sigio", curses_program("marquee_sigio"), false, "", ""},
                      // Its first draw lands at the top left.
                      SmallCase{"marquee_sigio_from_the_start", curses_program("marquee_sigio"), true, "", "hello"},
                      SmallCase{"marquee_queued", curses_program("marquee_queued"), false, "", ""},
                      SmallCase{"marquee_queued_from_the_start", curses_program("marquee_queued"), true, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
