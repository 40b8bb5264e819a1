// The terminal given back: each curses program, however it ends (the quit
// key, the end of its input, SIGTERM, a hang-up sent with the terminal still
// there, and for the message programs the interrupt key), leaves the terminal's modes and the file status flags it
// shares with the terminal as they were before it started, and the terminal
// off the alternate screen, with nothing drawn after that.
//
// The order of the ending: the timer stops before curses ends, so no tick
// draws after the terminal has been given back. The process ends a moment
// after endwin, too soon for a tick left running to show; a preloaded endwin
// that returns only half a second after giving the terminal back makes that
// moment long enough for several ticks, however the program ends.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "curses_programs_watch.h"
#include "fault_injection.h"
#include "line_program.h"
#include "program_run.h"

using namespace std::chrono_literals;
using curses_hardening::CursesProgram;
using curses_hardening::Mover;
using curses_hardening::not_given_back;
using curses_hardening::curses_program;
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

// A program started with a request to end ignored (SIGTERM, as by a shell for
// a background job or by a supervisor; SIGHUP, as by nohup) keeps it ignored.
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
        for (int sig : {SIGTERM, SIGHUP})
            cases.push_back({p, sig});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(CursesPrograms, RequestIgnored, ::testing::ValuesIn(ignored_cases()),
                         [](const auto& info) {
                             return std::string(info.param.program.name) +
                                    (info.param.sig == SIGTERM ? "_Sigterm" : "_Sighup");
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
