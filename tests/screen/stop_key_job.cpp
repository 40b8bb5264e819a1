/*
 * Runs a curses program as a job under job_shell and takes it through the stop key, the foreground
 * again and the quit key. The state is in the Program passed in: its pid is the starting point
 * from which stop looks up the job itself. Call resume only after stop, since its wait already
 * holds for a job still running.
 */
#include "stop_key_job.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <csignal>
#include <fstream>

#include "fault_injection.h"

using namespace std::chrono_literals;
using curses_hardening::CursesProgram;
using curses_hardening::curses_program;
using curses_hardening::not_given_back;
using curses_hardening::process_state;
using harness::Program;

namespace stop_key_job {

const std::vector<StopCase>& stop_cases()
{
    // ballbox's column period starts at 5: four f bring it to 1, a step each tick, and a fifth to
    // 0, a halt. With an empty halt the tests send no restart either.
    static const std::vector<StopCase> cases = {
        {curses_program("ballbox"), "FFFFFFFffff", "fffffFFFFFFFF", "s"},
        {curses_program("marquee"), "fffffff", std::string(23, 's'), std::string(24, 'f')},
        {curses_program("marquee_sigio"), "", "", ""},
        {curses_program("marquee_queued"), std::string(19, '-'), std::string(20, '-'), "+"},
    };
    return cases;
}

harness::Options as_a_job(const CursesProgram& program, harness::Options o)
{
    // Only these two options are replaced; a caller's env, rows or ignored signals stay.
    o.program_path = harness::program_path("job_shell");
    o.args = {harness::program_path(program.name)};
    return o;
}

std::string signal_masks(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line, out;
    while (std::getline(f, line))
        if (line.starts_with("Sig") || line.starts_with("ShdPnd"))
            out += line + "; ";
    for (const char* what : {"wchan", "syscall"}) {
        std::ifstream w("/proc/" + std::to_string(pid) + "/" + what);
        std::getline(w, line);
        out += std::string(what) + " " + line + "; ";
    }
    return out;
}

bool in_key_mode(const Program& run)
{
    termios t {};
    return tcgetattr(run.terminal_fd(), &t) == 0 && !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO);
}

void stop(Program& run, const CursesProgram& program)
{
    run.send(stop_key);
    pid_t job = harness::traced_program(run.pid());
    // A failed ASSERT returns from this helper alone; the caller must check HasFatalFailure() to
    // stop too.
    ASSERT_TRUE(run.wait_for([&] { return process_state(job) == 'T' && not_given_back(run, program).empty(); }, 5s))
        << "state " << process_state(job) << "; " << signal_masks(job) << not_given_back(run, program) << "\n"
        << run.screen();
    size_t written = run.terminal_output().size();
    // Passes by timing out, so a good stop takes the full 300 ms.
    EXPECT_FALSE(run.wait_for([&] { return run.terminal_output().size() != written; }, 300ms))
        << "drawn while stopped";
    EXPECT_EQ(process_state(job), 'T');
}

void resume(Program& run)
{
    run.kill(SIGUSR1);
    ASSERT_TRUE(run.wait_for([&] { return run.alt_screen() && in_key_mode(run); }, 5s))
        << "not back in curses' screen and key mode\n" << run.screen();
}

void quit_cleanly(Program& run, const CursesProgram& program)
{
    run.send("Q");
    auto end = run.wait_exit(5s);
    // Returns before an empty end is dereferenced.
    ASSERT_TRUE(end) << "still running after Q\n" << run.screen();
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
    EXPECT_EQ(not_given_back(run, program), "");
    EXPECT_EQ(run.stderr_output(), "");
}

}  // namespace stop_key_job
