// What people do at a terminal every day, done to each curses program while
// it runs: keys that send several bytes (arrow and function keys) and pastes.
// (Resizing the window: tests/screen/window_resize_test.cpp; ^L after another
// program has written over the picture: tests/screen/screen_session_test.cpp.)

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "curses_programs_watch.h"
#include "program_run.h"

using namespace std::chrono_literals;
using curses_hardening::CursesProgram;
using curses_hardening::Mover;
using curses_hardening::ends_at_quit_key;
using harness::Program;

namespace {

const std::string up_arrow = "\x1b[A";
const std::string function_key_5 = "\x1b[15~";

// --- keys of several bytes, and pastes ---

struct Keys {
    const char* name;
    std::string bytes;   // one write, as the terminal sends a key or a paste
};

// Keys that do nothing in all four, apart from a paste's blanks in pairs.
const Keys several_bytes[] = {{"UpArrow", up_arrow},
                              {"FunctionKey", function_key_5},
                              {"ArrowsInARow", up_arrow + up_arrow + "\x1b[B"},
                              {"Paste", "xy  zw"}};

class SeveralBytes : public ::testing::TestWithParam<curses_hardening::ProgramCase<Keys>> {};

// Each byte is a key of its own, all are taken: the one "Q" after them quits.
TEST_P(SeveralBytes, AreTakenAndTheNextQuitKeyQuits)
{
    const auto& c = GetParam();
    Program run(c.program.name);
    Mover mover(c.program, run.rows(), run.cols());
    ASSERT_TRUE(mover.moves(run, 2, 10s)) << mover.describe() << "\n" << run.screen();
    run.send(c.how.bytes);
    ASSERT_TRUE(mover.moves(run, 2, 10s)) << "goes on; " << mover.describe() << "\n" << run.screen();
    EXPECT_EQ(ends_at_quit_key(run), "");
}

INSTANTIATE_TEST_SUITE_P(CursesPrograms, SeveralBytes, ::testing::ValuesIn(curses_hardening::each_program_in(several_bytes)),
                         curses_hardening::ProgramCaseName());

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

}  // namespace
