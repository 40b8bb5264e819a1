// The tick period of the five timed programs, bounded from both sides over a
// run of a few seconds. Ticks come late under load but never early, and the
// n-th tick falls due n periods after the timer was armed, which is after the
// program started: so no step may show before n periods from the start, and
// the steps from the first to the last may take little more than their
// periods. A period a quarter off either way breaks one of the two.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "curses_programs_watch.h"
#include "program_run.h"

using namespace std::chrono_literals;
using curses_hardening::CursesProgram;
using curses_hardening::Mover;
using harness::seconds;
using harness::Program;

namespace {

enum class Shows { numbers, ball, message };

struct Timed {
    const char* name;
    int period_ms;
    Shows shows;
    double run_s;  // how long to watch
};

void PrintTo(const Timed& t, std::ostream* os) { *os << t.name; }

const Timed programs[] = {
    {"countoff", 500, Shows::numbers, 6.0},
    {"ballbox", 20, Shows::ball, 3.0},
    {"marquee", 200, Shows::message, 3.2},
    {"marquee_sigio", 200, Shows::message, 3.2},
    {"marquee_queued", 200, Shows::message, 3.2},
};

struct Step {
    int tick;                    // the tick that drew it, counted from the arming
    harness::Clock::duration at; // when it showed, since the program started
};

// ballbox from its start: a column every 5 ticks and a row every 8, one
// drawn step on a tick where either or both fall.
int ball_tick(size_t step)
{
    size_t n = 0;
    for (int t = 1;; ++t)
        if ((t % 5 == 0 || t % 8 == 0) && ++n == step)
            return t;
}

std::vector<Step> watch(const Timed& t)
{
    std::vector<Step> steps;
    if (t.shows == Shows::numbers) {
        Program run(t.name, {.output = harness::Output::pipe});
        auto end = run.wait_exit(20s);
        EXPECT_TRUE(end && end->exited && end->status == 0) << run.stdout_output();
        std::vector<std::string> numbers;
        for (int n = 10; n >= 0; --n)
            numbers.push_back(std::to_string(n) + " ..");
        auto at = harness::arrival_times(run.stdout_chunks(), numbers);
        for (size_t i = 0; i < at.size(); ++i)
            steps.push_back({static_cast<int>(i) + 1, at[i]});
        return steps;
    }
    CursesProgram program{t.name, t.shows == Shows::ball};
    Program run(t.name);
    Mover mover(program, run.rows(), run.cols());
    run.wait_for([&] { mover.places(run); return seconds(run.elapsed()) > t.run_s || !run.running(); }, 20s);
    const auto& places = mover.places(run);
    // The ball's first place is drawn before the timer is armed; the message
    // moves right from column 0, one column a tick, so its column is the tick.
    for (size_t i = 0; i < places.size(); ++i) {
        int tick = t.shows == Shows::ball ? (i == 0 ? 0 : ball_tick(i)) : places[i].col;
        if (tick > 0)
            steps.push_back({tick, places[i].at});
    }
    run.send("Q");
    EXPECT_TRUE(run.wait_exit(5s));
    return steps;
}

std::string describe(const std::vector<Step>& steps)
{
    std::ostringstream s;
    for (const auto& st : steps)
        s << " tick " << st.tick << " at " << seconds(st.at) << " s;";
    return s.str();
}

class TickPeriod : public ::testing::TestWithParam<Timed> {};

TEST_P(TickPeriod, StepsFollowThePeriodFromBothSides)
{
    const Timed& t = GetParam();
    const double period = t.period_ms / 1000.0;
    auto steps = watch(t);
    ASSERT_GE(steps.size(), 2u);
    const Step& first = steps.front();
    const Step& last = steps.back();
    ASSERT_GE((last.tick - first.tick) * period, 2.0) << "watched too short a time:" << describe(steps);

    // Never early: tick n cannot come before n periods from the start.
    for (const auto& st : steps)
        EXPECT_GE(seconds(st.at), 0.98 * st.tick * period) << "too early:" << describe(steps);
    // Not slow: late ticks and a few merged ones stay within a tenth and a bit.
    double span = seconds(last.at - first.at);
    double due = (last.tick - first.tick) * period;
    EXPECT_LE(span, 1.1 * due + 0.15) << "ticks " << first.tick << " to " << last.tick << " took " << span
                                      << " s, due in " << due << " s:" << describe(steps);
}

// A row for each of the build's timed programs, none besides.
TEST(TimedPrograms, ARowForEachOne)
{
    std::vector<std::string> names;
    for (const Timed& t : programs)
        names.push_back(t.name);
    EXPECT_EQ(names, harness::words(SUITE_TIMED_PROGRAMS));
}

INSTANTIATE_TEST_SUITE_P(TimedPrograms, TickPeriod, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
