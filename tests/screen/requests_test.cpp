// The requests from outside to end (screen/requests.cpp): every signal whose
// default action would end the program ends it by that signal with the
// terminal given back; a program started with one ignored keeps it ignored;
// SIGTERM while the program sets itself up, or at any moment while it draws
// as often as it can, ends it by SIGTERM with the terminal given back.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "curses_programs_watch.h"
#include "line_program.h"
#include "program_run.h"

using namespace std::chrono_literals;
using curses_hardening::CursesProgram;
using curses_hardening::Mover;
using curses_hardening::not_given_back;
using curses_hardening::curses_program;
using harness::Program;

namespace {

// Every signal whose default action would end the program, besides SIGTERM,
// SIGHUP and the interrupt and quit keys (SIGIO too where it carries no
// keys), ends it as SIGTERM does: the terminal given back (its modes,
// O_ASYNC, the ordinary screen), then the end by that same signal, which the
// shell shows as 128 plus its number.
std::vector<int> other_ending_signals(const CursesProgram& p)
{
    std::vector<int> sigs = {SIGUSR1, SIGUSR2, SIGPIPE,   SIGVTALRM, SIGPROF,      SIGXCPU, SIGXFSZ,
                             SIGPWR,  SIGSYS,  SIGSTKFLT, SIGRTMIN,  SIGRTMIN + 1, SIGRTMAX};
    if (p.is_ball || std::string(p.name) == "marquee")
        sigs.push_back(SIGIO);
    return sigs;
}

class EndedByAnotherSignal : public ::testing::TestWithParam<CursesProgram> {};

TEST_P(EndedByAnotherSignal, TerminalGivenBackThenEndedByIt)
{
    ASSERT_TRUE(line_program::turn_off_core_files());  // SIGXCPU's, SIGXFSZ's and SIGSYS's own end dumps core
    for (int sig : other_ending_signals(GetParam())) {
        SCOPED_TRACE(strsignal(sig));
        Program run(GetParam().name);
        Mover mover(GetParam(), run.rows(), run.cols());
        ASSERT_TRUE(mover.moves(run, 2, 10s)) << mover.describe() << "\n" << run.screen();
        run.kill(sig);
        auto end = run.wait_exit(5s);
        ASSERT_TRUE(end) << "still running\n" << run.screen();
        EXPECT_TRUE(!end->exited && end->signal == sig) << harness::describe(*end);
        EXPECT_EQ(not_given_back(run, GetParam()), "") << run.screen();
        EXPECT_EQ(run.stderr_output(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(CursesPrograms, EndedByAnotherSignal, ::testing::ValuesIn(curses_hardening::curses_programs()),
                         [](const auto& info) { return std::string(info.param.name); });

// A program started with a request to end ignored (SIGTERM, as by a shell for
// a background job or by a supervisor; SIGHUP, as by nohup; SIGUSR1 or
// SIGPIPE, as a parent may leave them) keeps it ignored.
struct IgnoredCase {
    CursesProgram program;
    int sig;
};

void PrintTo(const IgnoredCase& c, std::ostream* os) { *os << c.program.name << " " << strsignal(c.sig); }

class RequestIgnored : public ::testing::TestWithParam<IgnoredCase> {};

TEST_P(RequestIgnored, StaysIgnored)
{
    const IgnoredCase& c = GetParam();
    Program run(c.program.name, {.ignored_signals = {c.sig}});
    Mover mover(c.program, run.rows(), run.cols());
    ASSERT_TRUE(mover.moves(run, 1, 10s)) << run.screen();
    run.kill(c.sig);
    ASSERT_TRUE(mover.moves(run, 2, 10s)) << "ended by an ignored " << strsignal(c.sig) << "? "
                                          << (run.running() ? "" : harness::describe(*run.ending()));
    run.send("Q");
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end) << "still running after Q\n" << run.screen();
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
    EXPECT_EQ(not_given_back(run, c.program), "") << run.screen();
}

std::vector<IgnoredCase> ignored_cases()
{
    std::vector<IgnoredCase> cases;
    for (const auto& p : curses_hardening::curses_programs())
        for (int sig : {SIGTERM, SIGHUP, SIGUSR1, SIGPIPE})
            cases.push_back({p, sig});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(CursesPrograms, RequestIgnored, ::testing::ValuesIn(ignored_cases()),
                         [](const auto& info) {
                             std::string name = std::string(info.param.program.name) + "_Sig";
                             for (const char* c = sigabbrev_np(info.param.sig); *c != '\0'; ++c)
                                 name += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
                             return name;
                         });

// SIGTERM within the first moments, while the program sets itself up: it
// ends by SIGTERM and, if curses had started, ends curses first.
class TerminatedWhileStarting : public ::testing::TestWithParam<CursesProgram> {};

TEST_P(TerminatedWhileStarting, TerminalGivenBack)
{
    unsigned seed = curses_hardening::random_seed();
    SCOPED_TRACE("CURSES_TEST_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<> pick_us(0, 20000);
    for (int round = 0; round < 8 && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Program run(GetParam().name);
        std::this_thread::sleep_for(std::chrono::microseconds(pick_us(random)));
        run.kill(SIGTERM);
        auto end = run.wait_exit(5s);
        ASSERT_TRUE(end) << "still running\n" << run.screen();
        EXPECT_TRUE(!end->exited && end->signal == SIGTERM) << harness::describe(*end);
        EXPECT_EQ(not_given_back(run, GetParam()), "") << run.screen();
    }
}

INSTANTIATE_TEST_SUITE_P(CursesPrograms, TerminatedWhileStarting,
                         ::testing::ValuesIn(curses_hardening::curses_programs()),
                         [](const auto& info) { return std::string(info.param.name); });

// SIGTERM at random moments, with the program drawing as often as its keys
// allow, so that it lands now in a wait, now in the middle of a step's drawing
// or of a key read.
struct Busy {
    CursesProgram program;
    std::string keys;  // what makes it draw often
    int spread_ms;     // SIGTERM comes within this long after the keys
};

void PrintTo(const Busy& b, std::ostream* os) { *os << b.program.name; }

class TerminatedWhileBusy : public ::testing::TestWithParam<Busy> {};

TEST_P(TerminatedWhileBusy, TerminalGivenBackWhateverItWasDoing)
{
    const Busy& b = GetParam();
    unsigned seed = curses_hardening::random_seed();
    SCOPED_TRACE("CURSES_TEST_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<> pick_ms(0, b.spread_ms);
    for (int round = 0; round < 6 && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Program run(b.program.name);
        Mover mover(b.program, run.rows(), run.cols());
        ASSERT_TRUE(mover.moves(run, 1, 10s)) << run.screen();
        run.send(b.keys);
        std::this_thread::sleep_for(std::chrono::milliseconds(pick_ms(random)));
        run.send("xxxx");  // keys that do nothing, for a key read under way
        run.kill(SIGTERM);
        auto end = run.wait_exit(5s);
        ASSERT_TRUE(end) << "still running\n" << run.screen();
        EXPECT_TRUE(!end->exited && end->signal == SIGTERM) << harness::describe(*end);
        EXPECT_EQ(not_given_back(run, b.program), "") << run.screen();
    }
}

const Busy busy_programs[] = {
    {curses_program("ballbox"), "FFFFFFFffff", 100},           // both axes every tick
    {curses_program("marquee"), "fffffff", 30},                // a tick every 1 ms
    {curses_program("marquee_sigio"), "", 200},                      // no speed keys
    {curses_program("marquee_queued"), std::string(19, '-'), 50},     // a tick every 10 ms
};

INSTANTIATE_TEST_SUITE_P(CursesPrograms, TerminatedWhileBusy, ::testing::ValuesIn(busy_programs),
                         [](const auto& info) { return std::string(info.param.program.name); });

}  // namespace
