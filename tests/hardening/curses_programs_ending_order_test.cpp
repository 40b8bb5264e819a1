// The order of the ending: the timer stops before curses ends, so no tick
// draws after the terminal has been given back. The process ends a moment
// after endwin, too soon for a tick left running to show; a preloaded endwin
// that returns only half a second after giving the terminal back makes that
// moment long enough for several ticks, however the program ends.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "curses_programs_watch.h"
#include "fault_injection.h"
#include "program_run.h"

using namespace std::chrono_literals;
using curses_hardening::CursesProgram;
using curses_hardening::Mover;
using harness::Program;

namespace {

enum class End { quit_key, end_of_input, terminate };

struct Case {
    CursesProgram program;
    End end;
};

std::string name_of(const Case& c)
{
    const char* how[] = {"QuitKey", "EndOfInput", "Sigterm"};
    return std::string(c.program.name) + "_" + how[static_cast<int>(c.end)];
}

void PrintTo(const Case& c, std::ostream* os) { *os << name_of(c); }

std::vector<Case> all_cases()
{
    std::vector<Case> cases;
    for (const auto& p : curses_hardening::curses_programs())
        for (End e : {End::quit_key, End::end_of_input, End::terminate})
            cases.push_back({p, e});
    return cases;
}

class EndingOrder : public ::testing::TestWithParam<Case> {};

TEST_P(EndingOrder, NoTickDrawsAfterCursesHasEnded)
{
    const Case& c = GetParam();
    harness::Options options{.env = harness::preload(SLOW_ENDWIN_LIBRARY)};
    if (c.end == End::end_of_input)
        options.input = harness::Input::pipe;  // the terminal stays, as standard output
    Program run(c.program.name, options);
    Mover mover(c.program, run.rows(), run.cols());
    ASSERT_TRUE(mover.moves(run, 3, 10s)) << mover.describe() << "\n" << run.screen();

    auto ended_at = run.elapsed();
    switch (c.end) {
    case End::quit_key: run.send("Q"); break;
    case End::end_of_input: run.close_input(); break;
    case End::terminate: run.kill(SIGTERM); break;
    }
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end) << "still running\n" << run.screen();
    if (c.end == End::terminate)
        EXPECT_TRUE(!end->exited && end->signal == SIGTERM) << harness::describe(*end);
    else
        EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
    // The slow endwin was in the way: the window was there to be seen.
    EXPECT_GE(curses_hardening::seconds(end->at - ended_at), 0.45) << harness::describe(*end);
    EXPECT_EQ(curses_hardening::not_given_back(run, c.program), "");
    EXPECT_EQ(run.stderr_output(), "");
}

INSTANTIATE_TEST_SUITE_P(CursesPrograms, EndingOrder, ::testing::ValuesIn(all_cases()),
                         [](const auto& info) { return name_of(info.param); });

}  // namespace
