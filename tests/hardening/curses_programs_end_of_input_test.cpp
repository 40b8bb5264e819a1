// A lasting end of input for the curses programs: standard input a pipe whose
// writer closes, and a terminal that hangs up (SIGHUP ignored as under nohup,
// or caught as a request to end). Each ends promptly, with status 0 or by
// SIGHUP, without spinning on the end and without a word on standard error.
// (Standard input /dev/null, and the message programs on a hang-up with
// SIGHUP ignored, are covered beside their own tests.)

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "curses_programs_watch.h"
#include "program_run.h"

using namespace std::chrono_literals;
using curses_hardening::CursesProgram;
using curses_hardening::Mover;
using harness::seconds;
using curses_hardening::curses_program;
using harness::Program;

namespace {

enum class End { pipe_closed, hang_up_ignored, hang_up };

struct Case {
    CursesProgram program;
    End end;
    std::string keys;  // sent, and seen taken, before the end
};

std::string name_of(const Case& c)
{
    std::string n = c.program.name;
    switch (c.end) {
    case End::pipe_closed: n += "_PipeClosed"; break;
    case End::hang_up_ignored: n += "_HangUpSighupIgnored"; break;
    case End::hang_up: n += "_HangUp"; break;
    }
    return c.keys.empty() ? n : n + "_AfterKeys";
}

void PrintTo(const Case& c, std::ostream* os) { *os << name_of(c); }

std::vector<Case> all_cases()
{
    std::vector<Case> cases;
    for (const auto& p : curses_hardening::curses_programs()) {
        cases.push_back({p, End::pipe_closed, ""});
        // Keys through the pipe first: ballbox's halt the sideways motion,
        // the message programs' reverse the message (and one does nothing).
        cases.push_back({p, End::pipe_closed, p.is_ball ? "fffff" : " x"});
        cases.push_back({p, End::hang_up, ""});
    }
    cases.push_back({curses_program("ballbox"), End::hang_up_ignored, ""});
    return cases;
}

class LastingEndOfInput : public ::testing::TestWithParam<Case> {};

TEST_P(LastingEndOfInput, EndsPromptlyWithoutSpinning)
{
    const Case& c = GetParam();
    harness::Options options;
    if (c.end == End::pipe_closed)
        options.input = harness::Input::pipe;
    if (c.end == End::hang_up_ignored)
        options.ignored_signals = {SIGHUP};
    Program run(c.program.name, options);
    Mover mover(c.program, run.rows(), run.cols());
    ASSERT_TRUE(mover.moves(run, 3, 10s)) << mover.describe() << "\n" << run.screen();

    if (!c.keys.empty()) {
        // Keys still work up to the end: the message goes left after moving
        // right from its start, the ball goes on in rows alone.
        run.send(c.keys);
        ASSERT_TRUE(run.wait_for(
            [&] {
                const auto& p = mover.places(run);
                size_t n = p.size();
                if (n < 3)
                    return false;
                return c.program.is_ball ? p[n - 1].col == p[n - 2].col && p[n - 2].col == p[n - 3].col
                                         : p[n - 1].col < p[n - 2].col;
            },
            5s))
            << "keys not taken; " << mover.describe();
    }

    auto ended_at = run.elapsed();
    double cpu_before = harness::cpu_seconds(run.pid());
    if (c.end == End::pipe_closed)
        run.close_input();
    else
        run.hang_up();
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end) << "still running " << harness::cpu_seconds(run.pid()) << " s of CPU after the end of input";
    if (c.end == End::hang_up && !end->exited) {
        EXPECT_EQ(end->signal, SIGHUP) << harness::describe(*end);
    } else {
        EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
    }
    EXPECT_LT(seconds(end->at - ended_at), 2.0) << harness::describe(*end);
    // Loose: spinning on the end until then would have used most of that time.
    EXPECT_LT(end->cpu_seconds - cpu_before, 0.5) << harness::describe(*end);
    EXPECT_LT(end->cpu_seconds, 1.5) << harness::describe(*end);
    // An end of input, not a failure: nothing to tell, least of all of a
    // terminal that is gone (the read under way when it hung up fails).
    EXPECT_EQ(run.stderr_output(), "");
}

INSTANTIATE_TEST_SUITE_P(CursesPrograms, LastingEndOfInput, ::testing::ValuesIn(all_cases()),
                         [](const auto& info) { return name_of(info.param); });

}  // namespace
