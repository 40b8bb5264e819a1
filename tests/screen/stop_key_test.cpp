// The stop key (^Z) in the four curses programs, as a user at a job-control
// shell meets it: each program runs as a job under job_shell (the harness's
// own program leads a session of its own, an orphaned process group in
// which the kernel discards the stop key's stop). On the stop the terminal is
// the shell's again: its modes, its file status flags (O_ASYNC off), the
// ordinary screen, and nothing drawn while stopped; on "fg" the screen is
// drawn again, the motion and the keys go on, and "Q" still ends cleanly.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <termios.h>

#include <chrono>
#include <fstream>
#include <csignal>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "curses_programs_watch.h"
#include "fault_injection.h"
#include "program_run.h"
#include "stop_key_job.h"

using namespace std::chrono_literals;
using curses_hardening::CursesProgram;
using curses_hardening::Mover;
using curses_hardening::not_given_back;
using curses_hardening::process_state;
using curses_hardening::settles;
using curses_hardening::curses_program;
using harness::Program;
using stop_key_job::StopCase;
using stop_key_job::as_a_job;
using stop_key_job::in_key_mode;
using stop_key_job::quit_cleanly;
using stop_key_job::resume;
using stop_key_job::signal_masks;
using stop_key_job::stop;
using stop_key_job::stop_key;

namespace {

class StopKey : public ::testing::TestWithParam<StopCase> {};

// Stopped while standing still, so that what shows after "fg" can only be
// the screen drawn again; then the keys still work.
TEST_P(StopKey, GivesTheTerminalBackAndRedrawsOnTheResume)
{
    const StopCase& c = GetParam();
    Program run(c.program.name, as_a_job(c.program));
    Mover mover(c.program, run.rows(), run.cols());
    ASSERT_TRUE(mover.moves(run, 2, 10s)) << mover.describe() << "\n" << run.screen();
    if (!c.halt.empty()) {
        run.send(c.halt);
        ASSERT_TRUE(settles(run, mover)) << mover.describe();
    }
    harness::Place at = mover.places(run).back();

    stop(run, c.program);
    EXPECT_EQ(run.row(10).find("hello"), std::string::npos) << "the ordinary screen\n" << run.screen();
    auto resumed_at = run.elapsed();
    resume(run);
    if (!c.halt.empty()) {
        if (c.program.is_ball)
            EXPECT_TRUE(run.wait_for([&] { return run.cell(at.row, at.col) == U'o'; }, 5s)) << run.screen();
        else
            EXPECT_TRUE(run.wait_for([&] { return run.text_at(10, at.col, 5) == "hello"; }, 5s)) << run.screen();
        run.send(c.restart);
    }
    ASSERT_TRUE(mover.moves(run, 3, 10s)) << "not moving after the resume; " << mover.describe();
    // Taken once: the continue of its own stop is no continue from outside,
    // which would have it give the terminal back and take it again.
    std::string since = curses_hardening::output_since(run, resumed_at);
    EXPECT_EQ(since.find("\x1b[?1049h"), since.rfind("\x1b[?1049h")) << "the screen taken twice";
    EXPECT_EQ(since.find("\x1b[?1049l"), std::string::npos) << "the screen given back again";
    quit_cleanly(run, c.program);
}

// A key typed while the job is stopped waits in the terminal, which raises
// no signal for it when the program takes it back: taken on the resume all
// the same, without another key after it.
TEST_P(StopKey, KeyTypedWhileStoppedIsTakenOnTheResume)
{
    const StopCase& c = GetParam();
    Program run(c.program.name, as_a_job(c.program));
    Mover mover(c.program, run.rows(), run.cols());
    ASSERT_TRUE(mover.moves(run, 2, 10s)) << mover.describe() << "\n" << run.screen();
    stop(run, c.program);
    run.send("Q");
    run.kill(SIGUSR1);  // "fg", as resume() does; the program may end at once
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end) << "the key typed while stopped not taken\n" << run.screen();
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
    EXPECT_EQ(not_given_back(run, c.program), "");
    EXPECT_EQ(run.stderr_output(), "");
}

// At random moments with the ticks as fast as the keys make them: the stop
// lands now in a step's drawing, now in a key read, now in a wait.
TEST_P(StopKey, WorksAtAnyMomentWithFastTicks)
{
    const StopCase& c = GetParam();
    Program run(c.program.name, as_a_job(c.program));
    Mover mover(c.program, run.rows(), run.cols());
    ASSERT_TRUE(mover.moves(run, 2, 10s)) << mover.describe() << "\n" << run.screen();
    run.send(c.fast);
    unsigned seed = curses_hardening::random_seed();
    SCOPED_TRACE("CURSES_TEST_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<> pick_ms(0, 150);
    for (int round = 0; round < 5 && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::this_thread::sleep_for(std::chrono::milliseconds(pick_ms(random)));
        run.send("xx");  // keys that do nothing, for a key read under way
        stop(run, c.program);
        std::this_thread::sleep_for(std::chrono::milliseconds(pick_ms(random)));
        resume(run);
        ASSERT_TRUE(mover.moves(run, 2, 10s))
            << "not moving after the resume; " << mover.describe() << "; state "
            << process_state(harness::traced_program(run.pid())) << "; "
            << signal_masks(harness::traced_program(run.pid()));
    }
    quit_cleanly(run, c.program);
}

// Started with the stop key ignored (a shell without job control): it stays
// ignored, and the program never lets go of the terminal.
TEST_P(StopKey, IgnoredFromTheStartStaysIgnored)
{
    const StopCase& c = GetParam();
    Program run(c.program.name, as_a_job(c.program, {.ignored_signals = {SIGTSTP}}));
    Mover mover(c.program, run.rows(), run.cols());
    ASSERT_TRUE(mover.moves(run, 1, 10s)) << mover.describe() << "\n" << run.screen();
    run.send(stop_key);
    ASSERT_TRUE(mover.moves(run, 2, 10s)) << "stopped by an ignored stop key; " << mover.describe();
    EXPECT_NE(process_state(harness::traced_program(run.pid())), 'T');
    EXPECT_EQ(run.terminal_output().find("\x1b[?1049l"), std::string::npos) << "let go of the terminal";
    quit_cleanly(run, c.program);
}

// Run straight by the harness, the program leads an orphaned process group:
// the kernel discards the stop, and the program goes on at once, the
// terminal given back and taken again, the keys still taken.
TEST_P(StopKey, WithoutJobControlGoesOnAtOnce)
{
    const StopCase& c = GetParam();
    Program run(c.program.name);
    Mover mover(c.program, run.rows(), run.cols());
    ASSERT_TRUE(mover.moves(run, 1, 10s)) << mover.describe() << "\n" << run.screen();
    run.send(stop_key);
    ASSERT_TRUE(run.wait_for([&] { return run.terminal_output().find("\x1b[?1049l") != std::string::npos; }, 5s))
        << "the terminal was not given back at the stop key";
    ASSERT_TRUE(mover.moves(run, 2, 10s)) << "not moving after the stop key; " << mover.describe();
    EXPECT_TRUE(run.alt_screen() && in_key_mode(run)) << run.screen();
    quit_cleanly(run, c.program);
}

// Started on a terminal whose O_ASYNC someone else left on, its owner a
// process that has since ended (as a killed marquee_sigio leaves it): the
// stop key leaves that alone, raises no SIGIO of its own (the default of
// SIGIO ends a program with no handler for it), and the keys go on.
TEST_P(StopKey, LeavesAnotherProgramsAsyncAlone)
{
    const StopCase& c = GetParam();
    const std::string leave_async_on =
        "perl -MFcntl -e '"
        "pipe(R, W); my $p = fork(); if (!$p) { close W; <R>; exit 0 } "
        "fcntl(STDIN, F_SETOWN, $p) or die; my $f = fcntl(STDIN, F_GETFL, 0); "
        "fcntl(STDIN, F_SETFL, $f | O_ASYNC) or die; close W; waitpid($p, 0);"
        "' && exec \"$0\"";
    Program run(c.program.name, {.args = {"-c", leave_async_on, harness::program_path(c.program.name)},
                                 .program_path = "/bin/sh"});
    Mover mover(c.program, run.rows(), run.cols());
    ASSERT_TRUE(mover.moves(run, 1, 10s)) << mover.describe() << "\n" << run.screen() << run.stderr_output();
    ASSERT_NE(fcntl(run.terminal_fd(), F_GETFL) & O_ASYNC, 0) << "O_ASYNC was not left on";
    run.send("x");  // a key: nobody is signalled for it
    // Run straight by the harness, it leads an orphaned process group: the
    // kernel discards the stop, and the resume follows at once.
    run.send(stop_key);
    ASSERT_TRUE(run.wait_for([&] { return run.terminal_output().find("\x1b[?1049l") != std::string::npos; }, 5s))
        << "the terminal was not given back at the stop key";
    ASSERT_TRUE(mover.moves(run, 2, 10s)) << "not moving after the stop key; " << mover.describe()
                                          << (run.running() ? "" : "; ended: " + harness::describe(*run.ending()));
    run.send("Q");
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end) << "still running after Q\n" << run.screen();
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
    EXPECT_EQ(run.stderr_output(), "");
    if (std::string(c.program.name) != "marquee_sigio") {
        EXPECT_NE(fcntl(run.terminal_fd(), F_GETFL) & O_ASYNC, 0) << "O_ASYNC not left as it was found";
    }
}

INSTANTIATE_TEST_SUITE_P(CursesPrograms, StopKey, ::testing::ValuesIn(stop_key_job::stop_cases()),
                         [](const auto& info) { return std::string(info.param.program.name); });

// The stop key between the look that saw a key waiting and the read of it:
// the program's own look, or curses' look just before its read. The read
// must not then wait for a key that the stop key took away: the program
// stops, and after "fg" goes on and ends on "Q". The preloaded shim holds
// the look back, asleep, once it has seen the key.
struct LateRead {
    CursesProgram program;
    const char* by;  // whose look is held back: "program" or "curses"
};

void PrintTo(const LateRead& c, std::ostream* os) { *os << c.program.name << " " << c.by; }

class StopKeyBeforeTheRead : public ::testing::TestWithParam<LateRead> {};

TEST_P(StopKeyBeforeTheRead, StopsInsteadOfEnding)
{
    const CursesProgram& program = GetParam().program;
    std::vector<std::string> env = harness::preload(LATE_KEY_READ_LIBRARY);
    env.push_back(std::string("LATE_KEY_READ_BY=") + GetParam().by);
    Program run(program.name, as_a_job(program, {.env = env}));
    Mover mover(program, run.rows(), run.cols());
    ASSERT_TRUE(mover.moves(run, 2, 10s)) << mover.describe() << "\n" << run.screen();
    // The key once the program waits in ppoll again after the step: sent as the
    // step shows, it can come before the program is back there, and the getch
    // before that wait takes it unseen by the program's look (once in 20 runs
    // under load).
    pid_t job = harness::traced_program(run.pid());
    ASSERT_TRUE(run.wait_for([&] { return harness::current_syscall(job) == SYS_ppoll; }, 5s))
        << "not waiting for a key; in call " << harness::current_syscall(job);
    run.send("x");  // a key that does nothing
    ASSERT_TRUE(run.wait_for([&] { return harness::current_syscall(job) == SYS_clock_nanosleep; }, 5s))
        << "the key never seen; in call " << harness::current_syscall(job);
    stop(run, program);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(run.running()) << harness::describe(*run.ending());
    resume(run);
    ASSERT_TRUE(mover.moves(run, 2, 10s)) << "not moving after the resume; " << mover.describe();
    quit_cleanly(run, program);
}

INSTANTIATE_TEST_SUITE_P(KeyWaits, StopKeyBeforeTheRead,
                         ::testing::Values(LateRead{curses_program("marquee"), "program"},
                                           LateRead{curses_program("marquee_sigio"), "program"},
                                           LateRead{curses_program("marquee"), "curses"},
                                           LateRead{curses_program("marquee_sigio"), "curses"}),
                         [](const auto& info) {
                             return std::string(info.param.program.name) + "_" + info.param.by;
                         });

}  // namespace
