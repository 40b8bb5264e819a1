// The four curses programs with a call they depend on failing, or on a
// terminal they cannot work on: what each fault leads to (the status, the
// message, no spinning) and the terminal given back, modes, file status
// flags and ordinary screen, wherever the fault leaves that possible.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "curses_programs_watch.h"
#include "fault_injection.h"
#include "program_run.h"

using namespace std::chrono_literals;
using curses_hardening::CursesProgram;
using curses_hardening::Mover;
using curses_hardening::curses_program;
using harness::Program;

namespace {

enum class Fault {
    alarm_handler,    // signal(SIGALRM) fails: EINVAL, at the start
    dumb_terminal,    // TERM=dumb: no cursor addressing
    key_mode,         // the tcsetattr of cbreak fails: EIO, at the start
    modes_back,       // the tcsetattr of endwin fails: EIO, at the end
    timer,            // every setitimer fails: EINVAL
    key_read,         // every read of the terminal from the second on fails: EIO
};

struct Row {
    Fault fault;
    const char* name;
    int status;
    const char* message;  // "%s" stands for the program's name
    bool runs;            // animates (or waits) until "Q"
};

const Row rows[] = {
    {Fault::alarm_handler, "AlarmHandlerNotInstalled", 1, "signal(SIGALRM): Invalid argument\n", false},
    {Fault::dumb_terminal, "DumbTerminal", 1, "%s: terminal type dumb cannot address the cursor\n", false},
    {Fault::key_mode, "KeyModeNotSet", 1, "cbreak: Input/output error\n", false},
    {Fault::modes_back, "ModesNotGivenBack", 1, "endwin: Input/output error\n", true},
    {Fault::timer, "TimerNotArmed", 0, "", true},
    {Fault::key_read, "KeyReadFails", 0, "", false},
};

struct Case {
    CursesProgram program;
    Row row;
};

std::string name_of(const Case& c) { return std::string(c.program.name) + "_" + c.row.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << name_of(c); }

std::vector<Case> all_cases()
{
    std::vector<Case> cases;
    for (const auto& p : curses_hardening::curses_programs())
        for (const Row& r : rows)
            // The key reads of the two key-signal programs have faults of their own.
            if (r.fault != Fault::key_read || std::string(p.name) == "ballbox" || std::string(p.name) == "marquee")
                cases.push_back({p, r});
    return cases;
}

harness::Options options_for(const Case& c)
{
    const std::string name = c.program.name;
    switch (c.row.fault) {
    case Fault::alarm_handler: {
        auto env = harness::preload(FAIL_SIGNAL_LIBRARY);
        env.push_back("FAIL_SIGNAL=" + std::to_string(SIGALRM));
        return {.env = env};
    }
    case Fault::dumb_terminal:
        return {.env = {"TERM=dumb"}};
    case Fault::key_mode: {
        auto env = harness::preload(FAIL_TCSETATTR_LIBRARY);
        env.push_back("FAIL_TCSETATTR=cbreak");
        return {.env = env};
    }
    case Fault::modes_back: {
        auto env = harness::preload(FAIL_TCSETATTR_LIBRARY);
        env.push_back("FAIL_TCSETATTR=endwin");
        return {.env = env};
    }
    case Fault::timer:
        return harness::under_strace(name, {"trace=setitimer", "inject=setitimer:error=EINVAL"});
    case Fault::key_read: {
        // Only reads of the terminal (strace's own standard input is the same one).
        return harness::under_strace(name, {"trace=read", "inject=read:error=EIO:when=2+"}, {},
                                     {.paths = {"/dev/stdin"}});
    }
    }
    return {};
}

std::string expected_message(const Case& c)
{
    std::string m = c.row.message;
    size_t at = m.find("%s");
    if (at != std::string::npos)
        m.replace(at, 2, c.program.name);
    return m;
}

class CursesFault : public ::testing::TestWithParam<Case> {};

TEST_P(CursesFault, EndsAsItShouldWithTheTerminalGivenBack)
{
    const Case& c = GetParam();
    Program run(c.program.name, options_for(c));
    Mover mover(c.program, run.rows(), run.cols());

    if (c.row.fault == Fault::timer) {
        // No tick: nothing moves, and the program still takes keys and quits.
        ASSERT_FALSE(run.wait_for([&] { return mover.steps(run) > 1 || !run.running(); }, 1500ms))
            << mover.describe() << (run.running() ? "" : "; ended: " + harness::describe(*run.ending()));
        run.send("x");
        ASSERT_FALSE(run.wait_for([&] { return mover.steps(run) > 1 || !run.running(); }, 500ms))
            << mover.describe();
    } else if (c.row.runs) {
        ASSERT_TRUE(mover.moves(run, 3, 10s)) << mover.describe() << "\n" << run.screen();
    } else if (c.row.fault == Fault::key_read) {
        ASSERT_TRUE(mover.moves(run, 1, 10s)) << mover.describe() << "\n" << run.screen();
        run.send("xx");  // the first read takes a key that does nothing, the second fails
    }
    if (c.row.runs)
        run.send("Q");

    auto end = run.wait_exit(10s);
    ASSERT_TRUE(end) << "still running\n" << run.screen() << run.stderr_output();
    EXPECT_TRUE(end->exited) << harness::describe(*end);
    EXPECT_EQ(end->status, c.row.status) << harness::describe(*end);
    EXPECT_EQ(run.stderr_output(), expected_message(c));
    EXPECT_LT(end->cpu_seconds, 1.5) << "spinning? " << harness::describe(*end);
    if (!c.row.runs && c.row.fault != Fault::key_read) {
        // It ended on its own, at once, without animating.
        EXPECT_LE(mover.steps(run), 1u) << mover.describe();
        EXPECT_LT(harness::seconds(end->at), 5.0);
    }
    if (c.row.fault == Fault::dumb_terminal) {
        EXPECT_EQ(run.terminal_output().find(c.program.is_ball ? "o" : "hello"), std::string::npos)
            << "drew on a terminal that cannot place it";
    }
    // Modes that could not be set back are the fault itself.
    EXPECT_EQ(curses_hardening::not_given_back(run, c.program, c.row.fault != Fault::modes_back), "");
}

INSTANTIATE_TEST_SUITE_P(CursesPrograms, CursesFault, ::testing::ValuesIn(all_cases()),
                         [](const auto& info) { return name_of(info.param); });

// Two failures in one run: the wait for keys or signals fails (noted while
// curses holds the screen), then endwin cannot set the modes back. endwin's
// is written as the terminal is given back, the noted one right after it;
// each once, and neither hides the other.
class WaitAndModesFail : public ::testing::TestWithParam<CursesProgram> {};

TEST_P(WaitAndModesFail, BothReportedEachOnce)
{
    const CursesProgram& program = GetParam();
    auto env = harness::preload(FAIL_TCSETATTR_LIBRARY);
    env.push_back("FAIL_TCSETATTR=endwin");
    Program run(program.name, harness::under_strace(program.name, {"trace=ppoll", "inject=ppoll:error=EINVAL:when=4+"},
                                                    {.env = env}));
    auto end = run.wait_exit(10s);
    ASSERT_TRUE(end) << "still running\n" << run.screen() << run.stderr_output();
    EXPECT_TRUE(end->exited && end->status == 1) << harness::describe(*end);
    EXPECT_EQ(run.stderr_output(), "endwin: Input/output error\nppoll: Invalid argument\n");
    EXPECT_LT(end->cpu_seconds, 1.5) << "spinning? " << harness::describe(*end);
    EXPECT_EQ(curses_hardening::not_given_back(run, program, false), "");
}

INSTANTIATE_TEST_SUITE_P(MessagePrograms, WaitAndModesFail,
                         ::testing::ValuesIn(curses_hardening::message_programs()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
