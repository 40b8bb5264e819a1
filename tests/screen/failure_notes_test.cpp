// The four curses programs with a call they depend on failing, or on a
// terminal they cannot work on: what each fault leads to (the status, the
// message, no spinning) and the terminal given back, modes, file status
// flags and ordinary screen, wherever the fault leaves that possible.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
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

// What a run does and shows while the program runs, up to its end.
using During = std::function<void(Program&, Mover&)>;
// What its end shows besides the status, the message, no spinning and the
// terminal given back.
using After = std::function<void(const Program&, Mover&, const harness::Ending&, const CursesProgram&)>;

// One whole case: its fault, the programs it is for, what it does, and how it ends.
struct Row {
    const char* name;
    std::function<harness::Options(const CursesProgram&)> fault;
    During during;
    int status;
    const char* message;  // "%s" stands for the program's name
    After after;
    std::vector<std::string> only{};  // the programs it is for; all four when empty
    bool modes_given_back = true;     // false where the fault is that they cannot be
};

harness::Options preloaded(const char* library, const std::string& setting)
{
    auto env = harness::preload(library);
    env.push_back(setting);
    return {.env = env};
}

// It ends by itself, with nothing to do meanwhile.
void nothing(Program&, Mover&) {}

// At once, without animating.
void at_once(const Program& run, Mover& mover, const harness::Ending& end, const CursesProgram&)
{
    EXPECT_LE(mover.steps(run), 1u) << mover.describe();
    EXPECT_LT(harness::seconds(end.at), 5.0);
}

// It animates until "Q".
void moves_until_quit(Program& run, Mover& mover)
{
    ASSERT_TRUE(mover.moves(run, 3, 10s)) << mover.describe() << "\n" << run.screen();
    run.send("Q");
}

void nothing_more(const Program&, Mover&, const harness::Ending&, const CursesProgram&) {}

const Row rows[] = {
    // signal(SIGALRM) fails: EINVAL, at the start.
    {"AlarmHandlerNotInstalled",
     [](const CursesProgram&) { return preloaded(FAIL_SIGNAL_LIBRARY, "FAIL_SIGNAL=" + std::to_string(SIGALRM)); },
     nothing, 1, "signal(SIGALRM): Invalid argument\n", at_once},
    // TERM=dumb: no cursor addressing.
    {"DumbTerminal", [](const CursesProgram&) { return harness::Options{.env = {"TERM=dumb"}}; },
     nothing, 1, "%s: terminal type dumb cannot address the cursor\n",
     [](const Program& run, Mover& mover, const harness::Ending& end, const CursesProgram& program) {
         at_once(run, mover, end, program);
         EXPECT_EQ(run.terminal_output().find(program.is_ball ? "o" : "hello"), std::string::npos)
             << "drew on a terminal that cannot place it";
     }},
    // The tcsetattr of cbreak fails: EIO, at the start.
    {"KeyModeNotSet", [](const CursesProgram&) { return preloaded(FAIL_TCSETATTR_LIBRARY, "FAIL_TCSETATTR=cbreak"); },
     nothing, 1, "cbreak: Input/output error\n", at_once},
    // The tcsetattr of endwin fails: EIO, at the end; the modes not set back
    // are the fault itself.
    {"ModesNotGivenBack",
     [](const CursesProgram&) { return preloaded(FAIL_TCSETATTR_LIBRARY, "FAIL_TCSETATTR=endwin"); },
     moves_until_quit, 1, "endwin: Input/output error\n", nothing_more, {}, false},
    // Every setitimer fails: no tick, so nothing moves, and the program still
    // takes keys and quits.
    {"TimerNotArmed",
     [](const CursesProgram& p) {
         return harness::under_strace(p.name, {"trace=setitimer", "inject=setitimer:error=EINVAL"});
     },
     [](Program& run, Mover& mover) {
         ASSERT_FALSE(run.wait_for([&] { return mover.steps(run) > 1 || !run.running(); }, 1500ms))
             << mover.describe() << (run.running() ? "" : "; ended: " + harness::describe(*run.ending()));
         run.send("x");
         ASSERT_FALSE(run.wait_for([&] { return mover.steps(run) > 1 || !run.running(); }, 500ms))
             << mover.describe();
         run.send("Q");
     },
     0, "", nothing_more},
    // Every read of the terminal from the second on fails (EIO; only reads of
    // the terminal, strace's own standard input being the same one): the
    // first read takes a key that does nothing, the second fails, which ends
    // the program as an end of input does. The key reads of the two
    // key-signal programs have faults of their own.
    {"KeyReadFails",
     [](const CursesProgram& p) {
         return harness::under_strace(p.name, {"trace=read", "inject=read:error=EIO:when=2+"}, {},
                                      {.paths = {"/dev/stdin"}});
     },
     [](Program& run, Mover& mover) {
         ASSERT_TRUE(mover.moves(run, 1, 10s)) << mover.describe() << "\n" << run.screen();
         run.send("xx");
     },
     0, "", nothing_more, {"ballbox", "marquee"}},
};

struct Case {
    CursesProgram program;
    const Row* row;
};

std::string name_of(const Case& c) { return std::string(c.program.name) + "_" + c.row->name; }
void PrintTo(const Case& c, std::ostream* os) { *os << name_of(c); }

std::vector<Case> all_cases()
{
    std::vector<Case> cases;
    for (const auto& p : curses_hardening::curses_programs())
        for (const Row& r : rows)
            if (r.only.empty() || std::find(r.only.begin(), r.only.end(), p.name) != r.only.end())
                cases.push_back({p, &r});
    return cases;
}

std::string expected_message(const Case& c)
{
    std::string m = c.row->message;
    size_t at = m.find("%s");
    if (at != std::string::npos)
        m.replace(at, 2, c.program.name);
    return m;
}

class CursesFault : public ::testing::TestWithParam<Case> {};

TEST_P(CursesFault, EndsAsItShouldWithTheTerminalGivenBack)
{
    const Case& c = GetParam();
    const Row& row = *c.row;
    Program run(c.program.name, row.fault(c.program));
    Mover mover(c.program, run.rows(), run.cols());
    row.during(run, mover);
    if (HasFatalFailure())
        return;

    auto end = run.wait_exit(10s);
    ASSERT_TRUE(end) << "still running\n" << run.screen() << run.stderr_output();
    EXPECT_TRUE(end->exited) << harness::describe(*end);
    EXPECT_EQ(end->status, row.status) << harness::describe(*end);
    EXPECT_EQ(run.stderr_output(), expected_message(c));
    EXPECT_LT(end->cpu_seconds, 1.5) << "spinning? " << harness::describe(*end);
    row.after(run, mover, *end, c.program);
    EXPECT_EQ(curses_hardening::not_given_back(run, c.program, row.modes_given_back), "");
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
