// The four curses programs stopped from outside (screen/requests.cpp), as
// kill -STOP from another shell stops them: no program can catch that stop,
// so each stops with the terminal in its own modes, and the job-control shell
// that sees it stop takes the terminal back, sets its own modes and writes its
// lines over the picture. Continued in the foreground (fg), the program takes
// the terminal again as after its own stop key: its key mode, the whole screen
// drawn anew with nothing else on it, the ticks at their period and the keys
// taken at once. Continued from outside while the shell has the terminal
// (kill -CONT), it draws nothing and stops again until fg. Ended while
// stopped: job_control_test.cpp.

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <string>
#include <vector>

#include "curses_programs_watch.h"
#include "interactive_bash.h"
#include "program_run.h"
#include "terminal_modes.h"

using namespace std::chrono_literals;
using curses_hardening::CursesProgram;
using curses_hardening::Mover;
using curses_hardening::job_of;
using curses_hardening::output_since;
using curses_hardening::picture_alone;
using curses_hardening::process_state;
using curses_hardening::run_command;
using curses_hardening::stop_from_outside;
using curses_hardening::times_told;
using harness::Program;

namespace {

// How often each program steps once started as start_job leaves it: ballbox
// with both periods at one tick, a step every 20 ms tick; the message at its
// 200 ms. Enough steps to bound their period from both sides: 1.5 s of them.
struct Rate {
    double period_s;
    size_t intervals;
};

Rate rate_of(const CursesProgram& p) { return p.is_ball ? Rate{0.020, 75} : Rate{0.200, 8}; }

// The last n steps each moved the ball a row and a column: both its periods
// are one tick (with the start's 8 and 5 that comes once in 40 ticks).
bool steps_diagonally(const std::vector<harness::Place>& places, size_t n)
{
    if (places.size() < n + 1)
        return false;
    for (size_t i = places.size() - n; i < places.size(); ++i)
        if (std::abs(places[i].row - places[i - 1].row) != 1 || std::abs(places[i].col - places[i - 1].col) != 1)
            return false;
    return true;
}

// The program started by its name at the shell's prompt and moving, ballbox
// at a step a tick.
pid_t start_job(Program& shell, Mover& mover, const CursesProgram& p)
{
    EXPECT_TRUE(run_command(shell, "set -b")) << shell.screen();
    EXPECT_TRUE(run_command(shell, curses_hardening::without_letter_o(p.name))) << shell.screen();
    EXPECT_TRUE(mover.moves(shell, 2, 10s)) << mover.describe() << "\n" << shell.screen();
    if (p.is_ball) {
        shell.send("FFFFFFFffff");  // row period 8 and column period 5 down to 1
        EXPECT_TRUE(shell.wait_for([&] { return steps_diagonally(mover.places(shell), 3); }, 10s))
            << "the keys not taken; " << mover.describe();
    }
    return job_of(shell);
}

termios modes_of(const Program& run)
{
    termios t {};
    EXPECT_EQ(tcgetattr(run.terminal_fd(), &t), 0);
    return t;
}

// From the second step on (the first may be the tick that fell due while
// stopped), n intervals take no less than n periods, bar a late start, and
// little more: a period a quarter off either way fails.
void expect_the_period(Program& run, Mover& mover, const Rate& r)
{
    size_t from = mover.steps(run) + 1;
    ASSERT_TRUE(mover.moves(run, r.intervals + 2, 20s)) << "not moving; " << mover.describe();
    const auto& places = mover.places(run);
    double span = harness::seconds(places[from + r.intervals].at - places[from].at);
    double due = static_cast<double>(r.intervals) * r.period_s;
    EXPECT_GE(span, due - 0.1) << "steps too early; " << mover.describe();
    EXPECT_LE(span, 1.1 * due + 0.15) << "steps too late; " << mover.describe();
}

// The blank turns the message back at its next step; ballbox's key lowers
// its column period to 0, which halts its columns, the ball going on up and
// down in its column.
void expect_a_key_taken(Program& run, Mover& mover, const CursesProgram& p)
{
    int col = mover.places(run).back().col;
    run.send(p.is_ball ? "f" : " ");
    ASSERT_TRUE(mover.moves(run, 3, 10s)) << mover.describe();
    const auto& places = mover.places(run);
    if (p.is_ball) {
        EXPECT_EQ(places.back().col, places[places.size() - 2].col) << "the columns not halted; " << mover.describe();
    } else {
        EXPECT_LT(places.back().col, col) << "not turned back; " << mover.describe();
    }
}

// "Q" alone, no Enter, ends the job with status 0, and nothing of it
// reaches the shell.
void expect_quit_at_once(Program& shell, pid_t job)
{
    auto sent = shell.last_input();
    shell.send("Q");
    ASSERT_TRUE(shell.wait_for([&] { return job_of(shell) == -1; }, 5s))
        << "Q not taken; state " << process_state(job) << "\n" << shell.screen();
    ASSERT_TRUE(run_command(shell, "echo status $?"));
    EXPECT_TRUE(shell.wait_for([&] { return output_since(shell, sent).find("status 0") != std::string::npos; }, 5s))
        << shell.screen();
    EXPECT_EQ(output_since(shell, sent).find("not found"), std::string::npos) << shell.screen();
}

struct Continue {
    const char* name;
    int in_the_background;  // continues from outside while the shell has the terminal, before fg
};

class StoppedFromOutside : public ::testing::TestWithParam<curses_hardening::ProgramCase<Continue>> {};

TEST_P(StoppedFromOutside, ForegroundAgainAsAfterTheStopKey)
{
    const auto& c = GetParam();
    Program shell("bash", curses_hardening::interactive_bash());
    Mover mover(c.program, shell.rows(), shell.cols());
    pid_t job = start_job(shell, mover, c.program);
    ASSERT_GT(job, 0) << shell.screen();
    ASSERT_TRUE(mover.moves(shell, 3, 10s)) << mover.describe();
    termios key_mode = modes_of(shell);

    ASSERT_TRUE(stop_from_outside(shell, job, 1)) << "state " << process_state(job) << "\n" << shell.screen();
    for (int i = 1; i <= c.how.in_the_background; ++i) {
        SCOPED_TRACE("continued in the background, time " + std::to_string(i));
        auto continued = shell.elapsed();
        ASSERT_EQ(kill(job, SIGCONT), 0);
        // It stops again, and the shell tells of it as of every stop.
        ASSERT_TRUE(shell.wait_for([&] { return process_state(job) == 'T' && times_told(shell, "Stopped") > i; }, 5s))
            << "not stopped again; state " << process_state(job) << "\n" << shell.screen();
        // The shell writes plain lines here: any escape is the program's drawing.
        std::string since = output_since(shell, continued);
        EXPECT_EQ(since.find('\x1b'), std::string::npos) << "drawn over the shell: " << since;
    }

    ASSERT_TRUE(run_command(shell, "fg"));
    ASSERT_TRUE(shell.wait_for(
        [&] { return harness::modes_differ(key_mode, modes_of(shell)).empty() && picture_alone(shell, c.program); },
        5s))
        << "modes: " << harness::modes_differ(key_mode, modes_of(shell)) << "\n" << shell.screen();
    expect_the_period(shell, mover, rate_of(c.program));
    expect_a_key_taken(shell, mover, c.program);
    EXPECT_TRUE(picture_alone(shell, c.program)) << shell.screen();
    expect_quit_at_once(shell, job);
}

const Continue hows[] = {{"ThenForeground", 0},
                         {"ContinuedInTheBackgroundThenForeground", 1},
                         {"ContinuedInTheBackgroundTwiceThenForeground", 2}};

INSTANTIATE_TEST_SUITE_P(CursesPrograms, StoppedFromOutside, ::testing::ValuesIn(curses_hardening::each_program_in(hows)),
                         curses_hardening::ProgramCaseName());

// With no shell to take the terminal (the program run straight on it), a
// continue from outside finds whatever was set and written there while it
// was stopped, as another program would leave it: the line mode, and lines
// over the picture. It takes the terminal back at once.
class ContinuedWithTheTerminalItsOwn : public ::testing::TestWithParam<CursesProgram> {};

TEST_P(ContinuedWithTheTerminalItsOwn, TakesItBackFromWhatWasSetMeanwhile)
{
    const CursesProgram& p = GetParam();
    Program run(p.name);
    Mover mover(p, run.rows(), run.cols());
    ASSERT_TRUE(mover.moves(run, 2, 10s)) << mover.describe() << "\n" << run.screen();
    termios key_mode = modes_of(run);

    run.kill(SIGSTOP);
    ASSERT_TRUE(run.wait_for([&] { return process_state(run.pid()) == 'T'; }, 5s));
    termios line_mode = harness::fresh_terminal_modes();
    ASSERT_EQ(tcsetattr(run.terminal_fd(), TCSANOW, &line_mode), 0);
    const std::string lines = "\r\nJUNK 1\r\nJUNK 2 $ ";
    ASSERT_EQ(write(run.terminal_fd(), lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ASSERT_TRUE(run.wait_for([&] { return curses_hardening::shows_anywhere(run, "JUNK 2"); }, 5s)) << run.screen();

    run.kill(SIGCONT);
    ASSERT_TRUE(run.wait_for(
        [&] { return harness::modes_differ(key_mode, modes_of(run)).empty() && picture_alone(run, p); }, 5s))
        << "modes: " << harness::modes_differ(key_mode, modes_of(run)) << "\n" << run.screen();
    ASSERT_TRUE(mover.moves(run, 3, 10s)) << "not moving; " << mover.describe();
    run.send("Q");
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end) << "Q not taken\n" << run.screen();
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
    EXPECT_EQ(curses_hardening::not_given_back(run, p), "");
    EXPECT_EQ(run.stderr_output(), "");
}

INSTANTIATE_TEST_SUITE_P(CursesPrograms, ContinuedWithTheTerminalItsOwn,
                         ::testing::ValuesIn(curses_hardening::curses_programs()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
