// Window resizes in the four curses programs (screen/window_resize.cpp): the
// window resized while a program runs, several times in a row, narrower and
// back; too small for the picture and large again; resized while the program
// is stopped, with no SIGWINCH to tell it; the key reads going on through a
// resize; and what the step writes after one.

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "curses_programs_watch.h"
#include "message_track.h"
#include "program_run.h"
#include "screen_replay.h"
#include "step_bytes.h"
#include "stop_key_job.h"

using namespace std::chrono_literals;
using curses_hardening::CursesProgram;
using curses_hardening::Mover;
using curses_hardening::ends_at_quit_key;
using curses_hardening::curses_program;
using curses_hardening::no_more_than_the_change_needs;
using curses_hardening::picture_alone;
using curses_hardening::settles;
using curses_hardening::shows_anywhere;
using curses_hardening::speed_up;
using curses_hardening::strays;
using harness::Program;
using message_test::Track;
using message_test::went;
using stop_key_job::StopCase;
using stop_key_job::as_a_job;
using stop_key_job::quit_cleanly;
using stop_key_job::resume;
using stop_key_job::stop;

namespace {

// --- resized while it runs ---

class WindowResized : public ::testing::TestWithParam<CursesProgram> {};

// Each resize is only a signal: none of them counts as a key, and the one
// "Q" after them quits.
TEST_P(WindowResized, SeveralTimesInARowThenTheQuitKeyQuits)
{
    const CursesProgram& p = GetParam();
    Program run(p.name);
    Mover mover(p, run.rows(), run.cols());
    ASSERT_TRUE(mover.moves(run, 2, 10s)) << mover.describe() << "\n" << run.screen();
    // A step at each size, so that each resize is seen on its own.
    for (int cols : {78, 76, 80}) {
        run.resize(24, cols);
        ASSERT_TRUE(mover.moves(run, 2, 10s)) << "goes on; " << mover.describe() << "\n" << run.screen();
    }
    EXPECT_EQ(ends_at_quit_key(run), "");
}

// What a terminal shows of its old picture once it has taken a new size is its
// own affair (one that lays its lines out again leaves text where the program
// drew none): the program's next step draws the whole screen anew.
TEST_P(WindowResized, WholeScreenDrawnAnew)
{
    const CursesProgram& p = GetParam();
    Program run(p.name);
    Mover mover(p, run.rows(), run.cols());
    ASSERT_TRUE(mover.moves(run, 1, 10s)) << mover.describe() << "\n" << run.screen();
    run.resize(24, 70, "\x1b[3;1Hleft by the terminal\x1b[20;40Hxyz");
    ASSERT_TRUE(run.wait_for([&] { return strays(run, p).empty(); }, 3s))
        << "the terminal's own text still there\n" << run.screen();
    ASSERT_TRUE(mover.moves(run, 2, 5s)) << "goes on; " << mover.describe();
    EXPECT_EQ(ends_at_quit_key(run), "");
}

// The window made narrower while the thing that moves stands beyond the new
// width, then wide again: the program goes on as at each size, nothing drawn
// outside the window, nothing left behind, and the turns taken at the new
// right edge.
TEST_P(WindowResized, NarrowerWhileBeyondItThenBack)
{
    const CursesProgram& p = GetParam();
    const int wide = p.is_ball ? 80 : 60;
    const int narrow = p.is_ball ? 30 : 20;
    const int last_col = p.is_ball ? narrow - 1 : narrow - 5;  // the last column it may show at
    Program run(p.name, {.rows = 24, .cols = wide});
    Mover mover(p, 24, wide);
    // The message is only ever on row 10: anything elsewhere, even for a moment, is astray.
    harness::ScreenReplay off_row(24, wide, harness::find_off_row(10));
    ASSERT_TRUE(mover.moves(run, 1, 10s)) << mover.describe() << "\n" << run.screen();
    run.send(speed_up(p));
    ASSERT_TRUE(run.wait_for(
        [&] {
            const auto& at = mover.places(run);
            return at.size() >= 2 && at.back().col > at[at.size() - 2].col && at.back().col > 2 * narrow;
        },
        20s))
        << "moving right, far beyond the narrow width; " << mover.describe();

    run.resize(24, narrow);
    auto resized_at = run.elapsed();
    size_t since = mover.steps(run);
    if (!p.is_ball) {
        // At its next step, not after a walk back of twenty steps or more.
        ASSERT_TRUE(mover.moves(run, 1, 5s)) << mover.describe();
        const harness::Place& first = mover.places(run)[since];
        EXPECT_LT(harness::seconds(first.at - resized_at), 1.2)
            << "shown again only after a walk back; " << mover.describe();
        // Moving right, it goes on from the new right edge, its last letter
        // in the last column, not from anywhere inside.
        EXPECT_EQ(first.col, last_col) << mover.describe();
    }
    // The message comes back inside at once and turns at the new edge; the
    // ball, on its way beyond the window, comes back into it later.
    auto turned_inside = [&] {
        const auto& at = mover.places(run);
        for (size_t i = since + 1; i < at.size(); ++i)
            if (at[i - 1].col == last_col && at[i].col == last_col - 1)
                return true;
        return false;
    };
    ASSERT_TRUE(run.wait_for(turned_inside, p.is_ball ? 10s : 3s)) << "turns at the new edge; " << mover.describe();
    ASSERT_TRUE(mover.moves(run, 2, 5s)) << mover.describe();
    for (size_t i = since; i < mover.places(run).size(); ++i) {
        const auto& at = mover.places(run);
        EXPECT_LE(at[i].col, last_col) << "drawn beyond the window; " << mover.describe();
        // The ball goes out of the window and comes back forty steps later at
        // the least; drawn where curses still thinks the window goes on, the
        // terminal would show it at its last column all that time.
        if (p.is_ball && i > since && at[i].col == last_col && at[i - 1].col == last_col) {
            EXPECT_GT(harness::seconds(at[i].at - at[i - 1].at), 0.4)
                << "stuck at the window's edge; " << mover.describe();
        }
    }
    EXPECT_EQ(strays(run, p), "") << run.screen();

    run.resize(24, wide);
    since = mover.steps(run);
    if (!p.is_ball)
        run.send(" ");  // back to the right, past the narrow edge
    ASSERT_TRUE(run.wait_for(
        [&] {
            const auto& at = mover.places(run);
            return std::any_of(at.begin() + static_cast<long>(since), at.end(),
                               [&](const harness::Place& place) { return place.col > last_col + 2; });
        },
        10s))
        << "goes on to the wide window's edge; " << mover.describe();
    EXPECT_EQ(strays(run, p), "") << run.screen();
    if (!p.is_ball) {
        off_row.update(run);
        EXPECT_TRUE(off_row.places().empty()) << "drawn off its row at (" << off_row.places().front().row << ","
                                              << off_row.places().front().col << ")";
    }
    EXPECT_EQ(ends_at_quit_key(run), "");
}

INSTANTIATE_TEST_SUITE_P(CursesPrograms, WindowResized, ::testing::ValuesIn(curses_hardening::curses_programs()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- too small for the picture, and large again ---

// A window too small for the picture: fewer rows than the message's row 10,
// and narrower than the ball's box. Whatever a program draws while the window
// is that small (marquee writes "hello" where the cursor stands; marquee_sigio's
// first draw lands at the top left), nothing of it survives a change of size:
// once the window is large again, the screen shows the picture and nothing
// else, also where nothing moves.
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

    EXPECT_EQ(ends_at_quit_key(run), "");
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

// --- what the step writes after a resize ---

class StepBytes : public ::testing::TestWithParam<CursesProgram> {};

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


INSTANTIATE_TEST_SUITE_P(CursesPrograms, StepBytes, ::testing::ValuesIn(curses_hardening::curses_programs()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- resized while stopped ---

// Each program run as a job under job_shell, as the stop key's tests run it.
class StopKey : public ::testing::TestWithParam<StopCase> {};

// The window made narrower while the job is stopped: the program, not in the
// foreground then, gets no SIGWINCH, and takes the new size as it takes the
// terminal again. The thing that moves goes on inside the new width, with
// nothing drawn outside it and nothing left behind.
TEST_P(StopKey, WindowNarrowedWhileStopped)
{
    const StopCase& c = GetParam();
    const int narrow = 20;
    const int last_col = c.program.is_ball ? narrow - 1 : narrow - 5;
    Program run(c.program.name, as_a_job(c.program));
    Mover mover(c.program, run.rows(), run.cols());
    ASSERT_TRUE(mover.moves(run, 1, 10s)) << mover.describe() << "\n" << run.screen();
    run.send(curses_hardening::speed_up(c.program));
    ASSERT_TRUE(run.wait_for([&] { return mover.places(run).back().col > narrow + 15; }, 20s))
        << "far beyond the narrow width; " << mover.describe();

    stop(run, c.program);
    run.resize(run.rows(), narrow);
    resume(run);
    auto resumed_at = run.elapsed();
    size_t since = mover.steps(run);
    ASSERT_TRUE(mover.moves(run, 3, 10s)) << "not moving after the resume; " << mover.describe();
    if (!c.program.is_ball) {
        // At its next step, not after a walk back of fifteen steps or more.
        EXPECT_LT(harness::seconds(mover.places(run)[since].at - resumed_at), 1.2) << mover.describe();
    }
    for (size_t i = since; i < mover.places(run).size(); ++i)
        EXPECT_LE(mover.places(run)[i].col, last_col) << "drawn beyond the window; " << mover.describe();
    EXPECT_EQ(curses_hardening::strays(run, c.program), "") << run.screen();
    quit_cleanly(run, c.program);
}

// Only the window's rows changed while the job is stopped, with no SIGWINCH
// to tell the program (it went to the shell, in the foreground then), and
// back to the size curses started at (left to itself, curses takes no new
// size then): the program must still take the size as it takes the terminal
// again, blank the screen and draw its picture anew. Each case leaves on the
// screen what only that mends: ballbox's halted ball, drawn nowhere while its
// cell lay off the short window, must show at its cell, and moving on it
// leaves no trail (curses sets the terminal's scrolling region up at the size
// it holds as it takes it again); marquee's copies of its word, written where
// the cursor stood in a window without row 10, and marquee_sigio's first draw
// there, at the top left, must be gone. (marquee_queued draws nothing at all
// on a window without row 10.)
struct RowsCase {
    const char* name;
    CursesProgram program;
    bool short_from_start;   // else made short while it runs
    std::string halt;        // keys that stop the motion first
    std::string short_shows; // what the short window gets, waited for there
};

void PrintTo(const RowsCase& c, std::ostream* os) { *os << c.name; }

class WindowRowsChangedWhileStopped : public ::testing::TestWithParam<RowsCase> {};

TEST_P(WindowRowsChangedWhileStopped, ScreenBlankedAndDrawnAnewOnTheResume)
{
    const RowsCase& c = GetParam();
    const int short_rows = c.program.is_ball ? 5 : 8;  // above the box's top row; without row 10
    Program run(c.program.name, as_a_job(c.program, c.short_from_start ? harness::Options{.rows = short_rows}
                                                                       : harness::Options{}));
    std::pair<int, int> cell{-1, -1};  // where the halted ball stands
    if (!c.short_from_start) {
        Mover mover(c.program, run.rows(), run.cols());
        ASSERT_TRUE(mover.moves(run, 2, 10s)) << mover.describe() << "\n" << run.screen();
        if (!c.halt.empty()) {
            run.send(c.halt);
            ASSERT_TRUE(settles(run, mover)) << mover.describe();
            cell = {mover.places(run).back().row, mover.places(run).back().col};
        }
        size_t before = run.terminal_output().size();
        run.resize(short_rows, run.cols());
        // Drawn at the short size: the program has taken it (the emulator's
        // screen is short at once).
        ASSERT_TRUE(run.wait_for([&] { return run.terminal_output().size() > before; }, 5s))
            << "the short size never drawn";
    }
    if (c.short_shows.empty()) {
        ASSERT_TRUE(run.wait_for([&] { return !curses_hardening::shows_anywhere(run, "o"); }, 5s))
            << "the ball still shows on a window of " << short_rows << " rows\n" << run.screen();
    } else {
        ASSERT_TRUE(run.wait_for([&] { return curses_hardening::shows_anywhere(run, c.short_shows); }, 5s))
            << "the short window never got its " << c.short_shows << "\n" << run.screen();
    }

    stop(run, c.program);
    run.resize(24, run.cols());
    resume(run);
    ASSERT_TRUE(run.wait_for([&] { return curses_hardening::picture_alone(run, c.program); }, 3s))
        << "not the picture alone after the resume\n" << run.screen();
    if (cell.first >= 0) {
        EXPECT_EQ(run.cell(cell.first, cell.second), U'o') << "not at its cell\n" << run.screen();
    } else {
        // Moving on, it leaves nothing behind: curses set the terminal up
        // (its scrolling region) at the size it holds as it takes it again.
        Mover after(c.program, run.rows(), run.cols());
        ASSERT_TRUE(after.moves(run, 10, 10s))
            << "not moving alone after the resume; " << after.describe() << "\n" << run.screen();
        EXPECT_EQ(curses_hardening::strays(run, c.program), "") << run.screen();
    }
    quit_cleanly(run, c.program);
}

INSTANTIATE_TEST_SUITE_P(
    CursesPrograms, WindowRowsChangedWhileStopped,
    ::testing::Values(RowsCase{"ballbox", curses_program("ballbox"), false, "", ""},
                      RowsCase{"ballbox_halted", curses_program("ballbox"), false, "fffffFFFFFFFF", ""},
                      RowsCase{"marquee", curses_program("marquee"), false, "", "hello"},
                      RowsCase{"marquee_sigio_short_from_the_start", curses_program("marquee_sigio"), true,
                               "", "hello"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(CursesPrograms, StopKey, ::testing::ValuesIn(stop_key_job::stop_cases()),
                         [](const auto& info) { return std::string(info.param.program.name); });

// --- the keys read on through a resize ---

// Curses answers a resize with a handler that interrupts the read of a key; that
// is no end of input.
TEST(BallboxInput, ResizedTerminalGoesOnReadingKeys)
{
    Program run("ballbox");
    Mover ball(curses_program("ballbox"), 24, 80);
    ASSERT_TRUE(run.wait_for([&] { return ball.steps(run) >= 2; }, 10s)) << run.screen();
    for (auto [r, c] : {std::pair{30, 90}, std::pair{24, 80}}) {
        struct winsize ws {};
        ws.ws_row = static_cast<unsigned short>(r);
        ws.ws_col = static_cast<unsigned short>(c);
        ASSERT_EQ(ioctl(run.terminal_fd(), TIOCSWINSZ, &ws), 0);
        size_t steps = ball.steps(run);
        ASSERT_TRUE(run.wait_for([&] { return ball.steps(run) >= steps + 2 || !run.running(); }, 10s));
        ASSERT_TRUE(run.running()) << harness::describe(*run.ending());
    }
    quit_cleanly(run, curses_program("ballbox"));
}

// Curses notes a resize as a key of its own, read before the key that raised
// the signal: that key must still be taken by its own signal, not a press later.
TEST(MarqueeSigio, KeysAfterAResizeAreTakenAtOnce)
{
    Program run("marquee_sigio");
    Track track(24, 80);
    ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= 2; }, 5s)) << run.screen();
    struct winsize smaller {};
    smaller.ws_row = 20;
    smaller.ws_col = 80;
    ASSERT_EQ(ioctl(run.terminal_fd(), TIOCSWINSZ, &smaller), 0);
    size_t since = track.update(run).size();
    ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= since + 2; }, 5s)) << track.describe();
    ASSERT_TRUE(run.wait_for([&] { return track.update(run), track.last_col() >= 6; }, 5s)) << track.describe();

    since = track.update(run).size();
    run.send(" ");
    ASSERT_TRUE(run.wait_for([&] { return went(track.update(run), since, -1); }, 5s))
        << "the blank reverses at once; " << track.describe();
    run.send("Q");
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end) << "Q quits at once";
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
}

}  // namespace
