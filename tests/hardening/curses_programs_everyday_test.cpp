// What people do at a terminal every day, done to each curses program while
// it runs: keys that send several bytes (arrow and function keys), pastes,
// resizing the window, several times in a row, narrower and back, and ^L
// after another program has written over the picture.

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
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
using curses_hardening::speed_up;
using curses_hardening::strays;
using curses_hardening::curses_program;
using harness::Program;

namespace {

const std::string up_arrow = "\x1b[A";
const std::string function_key_5 = "\x1b[15~";

void ends_at_quit_key(Program& run)
{
    run.send("Q");
    auto end = run.wait_exit(3s);
    ASSERT_TRUE(end) << "Q not taken\n" << run.screen();
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
}

// --- keys of several bytes, and pastes ---

struct Keys {
    const char* name;
    std::string bytes;   // one write, as the terminal sends a key or a paste
};

struct KeysCase {
    CursesProgram program;
    Keys keys;
};

void PrintTo(const KeysCase& c, std::ostream* os) { *os << c.program.name << "_" << c.keys.name; }

std::vector<KeysCase> keys_cases()
{
    // Keys that do nothing in all four, apart from a paste's blanks in pairs.
    const Keys keys[] = {{"UpArrow", up_arrow},
                         {"FunctionKey", function_key_5},
                         {"ArrowsInARow", up_arrow + up_arrow + "\x1b[B"},
                         {"Paste", "xy  zw"}};
    std::vector<KeysCase> cases;
    for (const auto& p : curses_hardening::curses_programs())
        for (const auto& k : keys)
            cases.push_back({p, k});
    return cases;
}

class SeveralBytes : public ::testing::TestWithParam<KeysCase> {};

// Each byte is a key of its own, all are taken: the one "Q" after them quits.
TEST_P(SeveralBytes, AreTakenAndTheNextQuitKeyQuits)
{
    const KeysCase& c = GetParam();
    Program run(c.program.name);
    Mover mover(c.program, run.rows(), run.cols());
    ASSERT_TRUE(mover.moves(run, 2, 10s)) << mover.describe() << "\n" << run.screen();
    run.send(c.keys.bytes);
    ASSERT_TRUE(mover.moves(run, 2, 10s)) << "goes on; " << mover.describe() << "\n" << run.screen();
    ends_at_quit_key(run);
}

INSTANTIATE_TEST_SUITE_P(CursesPrograms, SeveralBytes, ::testing::ValuesIn(keys_cases()),
                         [](const auto& info) {
                             return std::string(info.param.program.name) + "_" + info.param.keys.name;
                         });

// What is left in the terminal's input for the shell once the program has ended.
std::string left_for_the_shell(const Program& run)
{
    termios modes {};
    if (tcgetattr(run.terminal_fd(), &modes) != 0)
        return "(no modes)";
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    modes.c_cc[VMIN] = 0;
    modes.c_cc[VTIME] = 0;
    tcsetattr(run.terminal_fd(), TCSANOW, &modes);
    char buf[64];
    ssize_t n = read(run.terminal_fd(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

class PasteWithQuitKey : public ::testing::TestWithParam<CursesProgram> {};

// A paste that holds "Q" ends the program there, and what follows the "Q"
// stays for the shell, all of it: no read is made, or queued, after "Q".
TEST_P(PasteWithQuitKey, EndsThere)
{
    const CursesProgram& p = GetParam();
    Program run(p.name);
    Mover mover(p, run.rows(), run.cols());
    ASSERT_TRUE(mover.moves(run, 2, 10s)) << mover.describe() << "\n" << run.screen();
    run.send("  Qxyz");
    auto end = run.wait_exit(3s);
    ASSERT_TRUE(end) << "the paste's Q not taken\n" << run.screen();
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
    EXPECT_EQ(left_for_the_shell(run), "xyz");
}

INSTANTIATE_TEST_SUITE_P(CursesPrograms, PasteWithQuitKey, ::testing::ValuesIn(curses_hardening::curses_programs()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- output from elsewhere, and the redraw key ---

struct RedrawCase {
    CursesProgram program;
    std::string halt;  // keys that make it stand still; none: it cannot
};

void PrintTo(const RedrawCase& c, std::ostream* os) { *os << c.program.name; }

const RedrawCase redraw_cases[] = {
    {curses_program("ballbox"), "fffffFFFFFFFF"},
    {curses_program("marquee"), std::string(23, 's')},  // a tick in 19 days
    {curses_program("marquee_sigio"), ""},
    {curses_program("marquee_queued"), std::string(20, '-')},  // the timer stopped
};

class RedrawKey : public ::testing::TestWithParam<RedrawCase> {};

// What another program writes onto the terminal (a background job's echo)
// lands on the picture, where the cursor stands, and stays: the program
// knows nothing of it. ^L clears the terminal and draws the picture alone,
// at once, also where nothing moves and no tick comes to draw.
TEST_P(RedrawKey, ClearsWhatOthersWroteOverThePicture)
{
    const RedrawCase& c = GetParam();
    Program run(c.program.name);
    Mover mover(c.program, run.rows(), run.cols());
    ASSERT_TRUE(mover.moves(run, 2, 10s)) << mover.describe() << "\n" << run.screen();
    if (!c.halt.empty()) {
        run.send(c.halt);
        ASSERT_TRUE(curses_hardening::settles(run, mover)) << "still moving; " << mover.describe();
    }
    const harness::Place at = mover.places(run).back();

    // Two lines, so that one lies off the message's row, out of its way.
    const std::string junk = "JUNK FROM ELSEWHERE\nMORE JUNK\n";
    ASSERT_EQ(write(run.terminal_fd(), junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
    ASSERT_TRUE(run.wait_for([&] { return shows_anywhere(run, "MORE JUNK"); }, 5s)) << run.screen();
    ASSERT_FALSE(picture_alone(run, c.program)) << run.screen();

    run.send("\x0c");
    ASSERT_TRUE(run.wait_for([&] { return picture_alone(run, c.program); }, 3s))
        << "not the picture alone after ^L\n" << run.screen();
    if (!c.halt.empty()) {
        if (c.program.is_ball)
            EXPECT_EQ(run.cell(at.row, at.col), U'o') << "not at its cell\n" << run.screen();
        else
            EXPECT_EQ(run.text_at(10, at.col, 5), "hello") << "not at its column\n" << run.screen();
    }
    ends_at_quit_key(run);
}

INSTANTIATE_TEST_SUITE_P(CursesPrograms, RedrawKey, ::testing::ValuesIn(redraw_cases),
                         [](const auto& info) { return std::string(info.param.program.name); });

// --- resizing the window ---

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
    ends_at_quit_key(run);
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
    ends_at_quit_key(run);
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
    ends_at_quit_key(run);
}

INSTANTIATE_TEST_SUITE_P(CursesPrograms, WindowResized, ::testing::ValuesIn(curses_hardening::curses_programs()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
