// The four curses programs as jobs of a real bash, driven as a user drives
// them: the stop key, then bg, fg and kill %1 typed at the prompt. A job
// continued in the background stops again quietly and comes back whole at
// fg, with nothing on the screen but its picture; a stopped job that the
// shell's kill sends SIGTERM (and then SIGCONT) ends by it at once, never
// taking the terminal again, however it was stopped (its stop key, or
// kill -STOP from another shell).

#include <gtest/gtest.h>
#include <fcntl.h>
#include <termios.h>

#include <chrono>
#include <csignal>
#include <string>

#include "curses_programs_watch.h"
#include "interactive_bash.h"
#include "program_run.h"
#include "terminal_modes.h"

using namespace std::chrono_literals;
using curses_hardening::CursesProgram;
using curses_hardening::Mover;
using curses_hardening::job_of;
using curses_hardening::process_state;
using curses_hardening::run_command;
using curses_hardening::stop_from_outside;
using curses_hardening::strays;
using curses_hardening::times_told;
using curses_hardening::curses_program;
using harness::Program;

namespace {

const char stop_key[] = "\x1a";

// The program started by its name at the shell's prompt, moving.
pid_t start_job(Program& shell, Mover& mover, const CursesProgram& p)
{
    EXPECT_TRUE(run_command(shell, "set -b")) << shell.screen();
    EXPECT_TRUE(run_command(shell, curses_hardening::without_letter_o(p.name))) << shell.screen();
    EXPECT_TRUE(mover.moves(shell, 2, 10s)) << mover.describe() << "\n" << shell.screen();
    return job_of(shell);
}

// The stop key, and the shell tells of the job's stop (the stops so far: stops).
void stop(Program& shell, pid_t job, int stops)
{
    shell.send(stop_key);
    ASSERT_TRUE(shell.wait_for(
        [&] { return process_state(job) == 'T' && times_told(shell, "Stopped") >= stops && !shell.alt_screen(); },
        5s))
        << "state " << process_state(job) << "\n" << shell.screen();
}

class JobControl : public ::testing::TestWithParam<CursesProgram> {};

// Three rounds of the stop key, bg and fg: each bg stops the job again (it
// cannot take the terminal from the background), each fg brings it back
// moving, with nothing on the screen but its picture; Q then ends it.
TEST_P(JobControl, StopBackgroundForegroundThreeTimes)
{
    const CursesProgram& p = GetParam();
    Program shell("bash", curses_hardening::interactive_bash());
    Mover mover(p, shell.rows(), shell.cols());
    pid_t job = start_job(shell, mover, p);
    ASSERT_GT(job, 0) << shell.screen();
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        stop(shell, job, 2 * round - 1);
        ASSERT_TRUE(run_command(shell, "bg"));
        ASSERT_TRUE(shell.wait_for([&] { return process_state(job) == 'T' && times_told(shell, "Stopped") >= 2 * round; },
                                   5s))
            << "not stopped again in the background; state " << process_state(job) << "\n" << shell.screen();
        ASSERT_TRUE(run_command(shell, "fg"));
        ASSERT_TRUE(mover.moves(shell, 3, 10s)) << "not moving after fg; " << mover.describe() << "\n"
                                                << shell.screen();
        EXPECT_EQ(strays(shell, p), "") << "more than the picture after fg\n" << shell.screen();
    }
    shell.send("Q");
    ASSERT_TRUE(shell.wait_for([&] { return job_of(shell) == -1; }, 5s)) << "Q not taken\n" << shell.screen();
    EXPECT_EQ(shell.terminal_output().find("failed"), std::string::npos) << shell.screen();
}

// Continued in the background where the terminal cannot stop it (the job
// ignores SIGTTOU and SIGTTIN, as a wrapper may have set it up), marquee_queued
// takes the terminal as it is and goes on drawing there; its read, refused
// from the background, waits for the foreground. Queued again at once, the
// refused read would fail again at once, round and round, a processor's whole
// time (measured: 2 s of it in 2 s). After fg the keys are taken again.
TEST(BackgroundWithoutTheStop, MarqueeQueuedsReadWaitsForTheForeground)
{
    const CursesProgram& p = curses_program("marquee_queued");
    Program shell("bash", curses_hardening::interactive_bash());
    Mover mover(p, shell.rows(), shell.cols());
    ASSERT_TRUE(run_command(shell, "set -b")) << shell.screen();
    // bash sets the job-control signals back to their default in a job; a
    // subshell's trap is kept across its exec.
    ASSERT_TRUE(run_command(shell, "(trap '' TTOU TTIN; exec marquee_queued)")) << shell.screen();
    ASSERT_TRUE(mover.moves(shell, 2, 10s)) << mover.describe() << "\n" << shell.screen();
    pid_t job = job_of(shell);
    ASSERT_GT(job, 0) << shell.screen();
    stop(shell, job, 1);
    ASSERT_TRUE(run_command(shell, "bg"));
    ASSERT_TRUE(mover.moves(shell, 3, 10s)) << "not going on in the background; state " << process_state(job)
                                            << "; " << mover.describe() << "\n" << shell.screen();
    ASSERT_NE(process_state(job), 'T');

    double cpu_before = harness::cpu_seconds(job);
    double used = 0;
    EXPECT_FALSE(shell.wait_for(
        [&] {
            used = harness::cpu_seconds(job) - cpu_before;
            return used > 0.5;
        },
        2s))
        << used << " s of processor time in the background";
    ASSERT_TRUE(mover.moves(shell, 2, 10s)) << "not going on in the background; " << mover.describe();

    ASSERT_TRUE(run_command(shell, "fg"));
    // The terminal in the program's key mode, the shell would read a key sent
    // before it has told of the job it puts in the foreground.
    auto fg_at = shell.last_input();
    ASSERT_TRUE(shell.wait_for(
        [&] { return curses_hardening::output_since(shell, fg_at).find("marquee_queued )") != std::string::npos; },
        5s))
        << shell.screen();
    shell.send("Q");
    ASSERT_TRUE(shell.wait_for([&] { return job_of(shell) == -1; }, 5s))
        << "Q not taken after fg; state " << process_state(job) << "\n" << shell.screen();
}

struct KillCase {
    const char* name;
    bool from_outside;         // stopped by kill -STOP, not the stop key
    bool in_background_first;  // bg (or kill -CONT from outside) before the kill: stopped again by the terminal
    bool by_pid_then_fg;       // kill -TERM PID, then fg: resumed in the foreground
    int sig = SIGTERM;         // SIGHUP: kill -HUP %1, as a hang-up reaches a stopped job
};

class KilledWhileStopped : public ::testing::TestWithParam<curses_hardening::ProgramCase<KillCase>> {};

// Ends by the signal (SIGTERM, or SIGHUP, which bash too follows with SIGCONT)
// within a second. The shell has its own modes on the terminal, and setting
// the program's shell modes back from the background would stop it (SIGTTOU)
// instead of ending it: the shell's modes are left as they were, the
// program's own file status flag (marquee_sigio's O_ASYNC) taken off, and
// curses' screen never taken again.
TEST_P(KilledWhileStopped, EndsByItWithoutTakingTheTerminal)
{
    const auto& c = GetParam();
    Program shell("bash", curses_hardening::interactive_bash());
    Mover mover(c.program, shell.rows(), shell.cols());
    pid_t job = start_job(shell, mover, c.program);
    ASSERT_GT(job, 0) << shell.screen();
    if (c.how.from_outside)
        ASSERT_TRUE(stop_from_outside(shell, job, 1)) << "state " << process_state(job) << "\n" << shell.screen();
    else
        stop(shell, job, 1);
    if (c.how.in_background_first) {
        if (c.how.from_outside)
            ASSERT_EQ(kill(job, SIGCONT), 0);
        else
            ASSERT_TRUE(run_command(shell, "bg"));
        ASSERT_TRUE(shell.wait_for([&] { return process_state(job) == 'T' && times_told(shell, "Stopped") >= 2; }, 5s))
            << "not stopped again in the background\n" << shell.screen();
    }
    termios shells_modes {};
    ASSERT_EQ(tcgetattr(shell.terminal_fd(), &shells_modes), 0);
    size_t output_before = shell.terminal_output().size();

    const std::string sig = c.how.sig == SIGHUP ? "-HUP " : "-TERM ";
    if (c.how.by_pid_then_fg) {
        ASSERT_TRUE(run_command(shell, "kill " + sig + std::to_string(job)));
        ASSERT_TRUE(run_command(shell, "fg"));
    } else {
        ASSERT_TRUE(run_command(shell, c.how.sig == SIGTERM ? "kill %1" : "kill " + sig + "%1"));
    }
    auto killed_at = shell.last_input();
    int ended_by = 0;
    harness::Clock::duration ended_at{};
    ASSERT_TRUE(shell.wait_for(
        [&] {
            ended_by = curses_hardening::ending_signal(shell, job);
            ended_at = shell.elapsed();
            return ended_by != 0;
        },
        5s))
        << "still " << process_state(job) << "\n" << shell.screen();
    EXPECT_EQ(ended_by, c.how.sig);
    EXPECT_LT(harness::seconds(ended_at - killed_at), 1.0) << "not ended at once";

    termios after {};
    ASSERT_EQ(tcgetattr(shell.terminal_fd(), &after), 0);
    EXPECT_EQ(harness::modes_differ(shells_modes, after), "");
    EXPECT_EQ(fcntl(shell.terminal_fd(), F_GETFL) & O_ASYNC, 0) << "O_ASYNC left on";
    std::string since = shell.terminal_output().substr(output_before);
    EXPECT_EQ(since.find("\x1b[?1049h"), std::string::npos) << "the screen taken again before the end";
    if (!c.how.from_outside) {  // a stop from outside is caught by no one: the screen was never left
        EXPECT_FALSE(shell.alt_screen());
    }
}

const KillCase kills[] = {{"KillJob", false, false, false},
                          {"BackgroundThenKillJob", false, true, false},
                          {"KillPidThenForeground", false, false, true},
                          {"HangUpJob", false, false, false, SIGHUP},
                          {"StoppedFromOutsideThenKillJob", true, false, false},
                          {"StoppedFromOutsideContinuedInTheBackgroundThenKillJob", true, true, false}};

INSTANTIATE_TEST_SUITE_P(CursesPrograms, JobControl, ::testing::ValuesIn(curses_hardening::curses_programs()),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(CursesPrograms, KilledWhileStopped, ::testing::ValuesIn(curses_hardening::each_program_in(kills)),
                         curses_hardening::ProgramCaseName());

}  // namespace
