// The terminal given back: each curses program, however it ends (the quit
// key, the end of its input, SIGTERM, a hang-up sent with the terminal still
// there, and for the message programs the interrupt key), leaves the terminal's modes and the file status flags it
// shares with the terminal as they were before it started, and the terminal
// off the alternate screen, with nothing drawn after that. And the redraw key.
//
// The order of the ending: the timer stops before curses ends, so no tick
// draws after the terminal has been given back. The process ends a moment
// after endwin, too soon for a tick left running to show; a preloaded endwin
// that returns only half a second after giving the terminal back makes that
// moment long enough for several ticks, however the program ends.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "curses_programs_watch.h"
#include "fault_injection.h"
#include "line_program.h"
#include "program_run.h"

using namespace std::chrono_literals;
using curses_hardening::CursesProgram;
using curses_hardening::Mover;
using curses_hardening::ends_at_quit_key;
using curses_hardening::not_given_back;
using curses_hardening::curses_program;
using curses_hardening::picture_alone;
using curses_hardening::shows_anywhere;
using harness::Program;

namespace {

enum class Ending { quit_key, end_of_input, terminate, hang_up, interrupt_key, quit_signal_key };

struct Case {
    CursesProgram program;
    Ending ending;
};

std::string name_of(const Case& c)
{
    switch (c.ending) {
    case Ending::quit_key: return std::string(c.program.name) + "_QuitKey";
    case Ending::end_of_input: return std::string(c.program.name) + "_EndOfInput";
    case Ending::terminate: return std::string(c.program.name) + "_Sigterm";
    case Ending::hang_up: return std::string(c.program.name) + "_Sighup";
    case Ending::interrupt_key: return std::string(c.program.name) + "_InterruptKey";
    case Ending::quit_signal_key: return std::string(c.program.name) + "_QuitSignalKey";
    }
    return "";
}

void PrintTo(const Case& c, std::ostream* os) { *os << name_of(c); }

std::vector<Case> all_cases()
{
    std::vector<Case> cases;
    for (const auto& p : curses_hardening::curses_programs()) {
        for (Ending e : {Ending::quit_key, Ending::end_of_input, Ending::terminate, Ending::hang_up})
            cases.push_back({p, e});
        if (!p.is_ball) {  // ballbox ignores the interrupt and the quit key
            cases.push_back({p, Ending::interrupt_key});
            cases.push_back({p, Ending::quit_signal_key});
        }
    }
    return cases;
}

// Ends the program as c says, endwin slowed down or not, and checks how it
// ended and what it left on the terminal.
void ends_as_asked(const Case& c, bool slow_endwin)
{
    harness::Options options;
    if (slow_endwin)
        options.env = harness::preload(SLOW_ENDWIN_LIBRARY);
    if (c.ending == Ending::end_of_input)
        options.input = harness::Input::pipe;  // the terminal stays, as standard output
    if (c.ending == Ending::quit_signal_key) {
        ASSERT_TRUE(line_program::turn_off_core_files());  // the quit signal's own end dumps core
    }
    Program run(c.program.name, options);
    Mover mover(c.program, run.rows(), run.cols());
    ASSERT_TRUE(mover.moves(run, 3, 10s)) << mover.describe() << "\n" << run.screen();
    EXPECT_TRUE(run.alt_screen());

    auto ended_at = run.elapsed();
    switch (c.ending) {
    case Ending::quit_key: run.send("Q"); break;
    case Ending::end_of_input: run.close_input(); break;
    case Ending::terminate: run.kill(SIGTERM); break;
    // As a terminal multiplexer or a session manager sends it, the terminal still open.
    case Ending::hang_up: run.kill(SIGHUP); break;
    case Ending::interrupt_key: run.interrupt_key(); break;
    case Ending::quit_signal_key: run.quit_key(); break;
    }
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end) << "still running\n" << run.screen();
    // A request to end from outside is answered by ending as asked, after the
    // terminal has been given back.
    if (c.ending != Ending::quit_key && c.ending != Ending::end_of_input) {
        int asked = c.ending == Ending::terminate       ? SIGTERM
                    : c.ending == Ending::hang_up       ? SIGHUP
                    : c.ending == Ending::interrupt_key ? SIGINT
                                                        : SIGQUIT;
        EXPECT_FALSE(end->exited) << harness::describe(*end);
        EXPECT_EQ(end->signal, asked) << harness::describe(*end);
    } else {
        EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
    }
    // The slow endwin was in the way: the window was there to be seen.
    if (slow_endwin) {
        EXPECT_GE(harness::seconds(end->at - ended_at), 0.45) << harness::describe(*end);
    }
    EXPECT_EQ(not_given_back(run, c.program), "") << run.screen();
    EXPECT_EQ(run.stderr_output(), "");
}

class TerminalGivenBack : public ::testing::TestWithParam<Case> {};

TEST_P(TerminalGivenBack, ModesFlagsAndScreenAsBefore) { ends_as_asked(GetParam(), false); }

INSTANTIATE_TEST_SUITE_P(CursesPrograms, TerminalGivenBack, ::testing::ValuesIn(all_cases()),
                         [](const auto& info) { return name_of(info.param); });

// The same endings with the slow endwin: a tick left running draws in it.
class EndingOrder : public ::testing::TestWithParam<Case> {};

TEST_P(EndingOrder, NoTickDrawsAfterCursesHasEnded) { ends_as_asked(GetParam(), true); }

INSTANTIATE_TEST_SUITE_P(CursesPrograms, EndingOrder, ::testing::ValuesIn(all_cases()),
                         [](const auto& info) { return name_of(info.param); });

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
    EXPECT_EQ(ends_at_quit_key(run), "");
}

INSTANTIATE_TEST_SUITE_P(CursesPrograms, RedrawKey, ::testing::ValuesIn(redraw_cases),
                         [](const auto& info) { return std::string(info.param.program.name); });

}  // namespace
