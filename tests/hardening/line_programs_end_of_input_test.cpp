// A lasting end of input for the three line programs, in the ways the signal
// tests leave out: a terminal that hangs up with SIGHUP at its default action,
// with the program's output on it too, while an echo is stuck on it, or while a
// handler sleeps; userlist with each kind of dead standard input. Every run
// must end, with its status or by SIGHUP, without burning processor time. A
// read or a write that the hang-up makes fail is lost input or output: status
// 1 and the reason, never 0.

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "line_program.h"
#include "program_run.h"

using namespace std::chrono_literals;
using harness::Input;
using harness::Options;
using harness::Output;
using harness::Program;
using line_program::count;
using line_program::wait_stdout;

namespace {

const bool cores_off = line_program::turn_off_core_files();

// A run with nothing to do but end uses next to no processor time.
constexpr double cpu_bound = 0.2;
constexpr int cannot_sandbox = 77;

const std::string sessions_file = std::string(LOGINS_FIXTURES_DIR) + "/sessions.utmp";
const std::string sessions_full =
    "alice    pts/0    Nov 14 22:13\n"
    "bob      tty2     Nov 14 23:13\n"
    "carol    pts/2    Jan  1 00:00\n";

// The program is blocked writing to its terminal, whose output ^S stopped.
bool wait_stuck_in_write(Program& run, const std::string& name)
{
    return run.wait_for(
        [&] {
            return harness::process_name(run.pid()) == name && line_program::current_syscall(run) == line_program::syscall_write;
        },
        5s);
}

// Runs the command line after "--" once the test has typed a line: time for
// the test to stop the terminal's output first.
Options after_a_line(std::vector<std::string> command, Options o)
{
    o.program_path = "/bin/sh";
    o.args = {"-c", "read go && exec \"$0\" \"$@\""};
    o.args.insert(o.args.end(), command.begin(), command.end());
    return o;
}

// userlist on the session fixture, in a namespace of its own.
std::vector<std::string> userlist_command()
{
    return {harness::program_path("utmp_sandbox"), "--file", sessions_file, harness::program_path("userlist"),
            "userlist"};
}

Options userlist_options(Options o)
{
    o.program_path = harness::program_path("utmp_sandbox");
    auto command = userlist_command();
    o.args.assign(command.begin() + 1, command.end());
    o.env.push_back("TZ=UTC");
    return o;
}

void stop_output_and_start(Program& run, const std::string& name)
{
    run.send("\x13"); // stop output
    run.send("go\n");
    ASSERT_TRUE(wait_stuck_in_write(run, name)) << "in " << harness::process_name(run.pid());
}

// Stops the terminal's output, types a line and hangs up while its echo is stuck.
void hang_up_while_echo_is_stuck(Program& run)
{
    ASSERT_TRUE(line_program::stick_an_echo(run, "hello"));
    run.hang_up();
}

struct EndCase {
    const char* name;
    const char* program;
    Options options;
    std::function<void(Program&)> act;
    std::string stdout_begins{}; // when standard output is a pipe
    bool sighup_ignored = true;  // else the run may also end by SIGHUP
    bool needs_namespace = false;
    int status = 0;              // when it ends by exiting
    std::string error_ends{};    // the last message on standard error; empty: not looked at
};

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(text.substr(from, end - from));
    return lines;
}

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class LinePrograms : public testing::TestWithParam<EndCase> {};

TEST_P(LinePrograms, EndOfInputEndsTheRunWithoutSpinning)
{
    const EndCase& c = GetParam();
    Program run(c.program, c.options);
    c.act(run);
    auto end = run.wait_exit(10s);
    ASSERT_TRUE(end) << "still running after the end of its input; cpu " << harness::cpu_seconds(run.pid())
                     << " s; stdout: " << run.stdout_output().substr(0, 400);
    if (c.needs_namespace && end->exited && end->status == cannot_sandbox)
        GTEST_SKIP() << "no private mount namespace here, nor one in a user namespace: " << run.stderr_output();
    if (c.sighup_ignored) {
        EXPECT_TRUE(end->exited && end->status == c.status) << harness::describe(*end);
    } else {
        EXPECT_TRUE((end->exited && end->status == c.status) || (!end->exited && end->signal == SIGHUP))
            << harness::describe(*end);
    }
    if (end->exited && !c.error_ends.empty()) {
        EXPECT_TRUE(run.stderr_output().ends_with(c.error_ends)) << "stderr: " << run.stderr_output();
        EXPECT_EQ(count(run.stderr_output(), "standard output:"), count(c.error_ends, "standard output:"))
            << "reported once: " << run.stderr_output();
        // Each report as many times as it is expected, though ends_with would
        // take a doubled last one.
        for (const auto& line : lines_of(c.error_ends)) {
            size_t colon = line.find(':');
            std::string what = colon == std::string::npos ? line : line.substr(0, colon + 1);
            EXPECT_EQ(count(run.stderr_output(), what), count(c.error_ends, what))
                << "reported once: " << run.stderr_output();
        }
    }
    EXPECT_LT(end->cpu_seconds, cpu_bound);
    EXPECT_TRUE(run.stdout_output().starts_with(c.stdout_begins)) << "stdout: " << run.stdout_output();
    EXPECT_LE(count(run.stdout_output(), "Type a message"), 3) << "no run of prompts";
}

namespace typeback_text = line_program::typeback_text;
const std::string& prompt = typeback_text::prompt;

const Options terminal_in_pipe_out{.output = Output::pipe};
const Options terminal_in_pipe_out_nohup{.output = Output::pipe, .ignored_signals = {SIGHUP}};
const Options whole_terminal_nohup{.ignored_signals = {SIGHUP}};

void hang_up_while_reading(Program& run)
{
    ASSERT_TRUE(line_program::wait_blocked_in_read(run));
    run.hang_up();
}

INSTANTIATE_TEST_SUITE_P(
    HungUpTerminal, LinePrograms,
    testing::Values(
        EndCase{"IntmaskDefaultSighup", "intmask", terminal_in_pipe_out, hang_up_while_reading, "", false, false, 1,
                "standard input: Input/output error\n"},
        EndCase{"TypebackDefaultSighup", "typeback", terminal_in_pipe_out, hang_up_while_reading, prompt, false},
        // Standard output on the same terminal: its writes fail from the hang-up
        // on. The read waiting at the hang-up fails (intmask gives up on it,
        // typeback reports it and then cannot write its next prompt).
        EndCase{"IntmaskOutputOnItToo", "intmask", whole_terminal_nohup, hang_up_while_reading, "", true, false,
                1, "standard input: Input/output error\n"},
        EndCase{"TypebackOutputOnItToo", "typeback", whole_terminal_nohup, hang_up_while_reading, "", true, false,
                1, "read returned an error: Input/output error\nstandard output: Input/output error\n"},
        EndCase{"IntmaskEchoStuckOnIt", "intmask", whole_terminal_nohup, hang_up_while_echo_is_stuck, "", true,
                false, 1, "standard output: Input/output error\n"},
        EndCase{"TypebackEchoStuckOnIt", "typeback", whole_terminal_nohup, hang_up_while_echo_is_stuck, "", true,
                false, 1, "standard output: Input/output error\n"},
        EndCase{"IntmaskEchoStuckDefaultSighup", "intmask", {}, hang_up_while_echo_is_stuck, "", false},
        EndCase{"TypebackEchoStuckDefaultSighup", "typeback", {}, hang_up_while_echo_is_stuck, "", false},
        // The read that the handler interrupted is resumed on a terminal gone.
        EndCase{"IntmaskDuringTheHandlersPause", "intmask", terminal_in_pipe_out_nohup,
                [](Program& r) {
                    r.send("x\n");
                    ASSERT_TRUE(wait_stdout(r, "input: x\n")) << r.stdout_output();
                    r.interrupt_key();
                    ASSERT_TRUE(wait_stdout(r, "Called with signal 2\n")) << r.stdout_output();
                    r.hang_up();
                },
                "input: x\nCalled with signal 2\ndone handling signal 2\n"},
        EndCase{"TypebackDuringTheHandlersPause", "typeback", terminal_in_pipe_out_nohup,
                [](Program& r) {
                    ASSERT_TRUE(line_program::wait_blocked_in_read(r));
                    r.quit_key();
                    ASSERT_TRUE(wait_stdout(r, typeback_text::received_3)) << r.stdout_output();
                    r.hang_up();
                },
                prompt + typeback_text::received_3 + typeback_text::leaving_quit}),
    [](const auto& info) { return std::string(info.param.name); });

// userlist reads no standard input, whatever it is; on a terminal that hangs up
// while its output is stopped, the stuck write must still end.
INSTANTIATE_TEST_SUITE_P(
    Userlist, LinePrograms,
    testing::Values(
        EndCase{"DevNull", "utmp_sandbox", userlist_options({.input = Input::null, .output = Output::pipe}),
                [](Program&) {}, sessions_full, true, true},
        EndCase{"ClosedPipe", "utmp_sandbox", userlist_options({.input = Input::pipe, .output = Output::pipe}),
                [](Program& r) { r.close_input(); }, sessions_full, true, true},
        EndCase{"HungUpWhileWriting", "sh", after_a_line(userlist_command(), userlist_options(whole_terminal_nohup)),
                [](Program& r) {
                    stop_output_and_start(r, "userlist");
                    r.hang_up();
                },
                "", true, true, 1, "standard output: Input/output error\n"},
        EndCase{"HungUpWhileWritingDefaultSighup", "sh", after_a_line(userlist_command(), userlist_options({})),
                [](Program& r) {
                    stop_output_and_start(r, "userlist");
                    r.hang_up();
                },
                "", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Not a lasting end: the end-of-file key at a live terminal ends one read, and
// the program then waits again, using no processor time, until it is told to end.
struct LiveCase {
    const char* program;
    std::function<void(Program&)> ready;
    std::function<void(Program&)> finish;
    bool ends_by_quit_signal;
};

void PrintTo(const LiveCase& c, std::ostream* os) { *os << c.program; }

class LineProgramsAtALiveTerminal : public testing::TestWithParam<LiveCase> {};

TEST_P(LineProgramsAtALiveTerminal, EndOfFileKeyThenWaitsWithoutSpinning)
{
    const LiveCase& c = GetParam();
    Program run(c.program, {.output = Output::pipe});
    c.ready(run);
    double before = harness::cpu_seconds(run.pid());
    run.eof_key();
    run.eof_key();
    bool busy_or_gone = run.wait_for(
        [&] { return !run.running() || harness::cpu_seconds(run.pid()) - before > cpu_bound; }, 2s);
    EXPECT_FALSE(busy_or_gone) << (run.running() ? "spins" : "ended") << "; cpu "
                               << harness::cpu_seconds(run.pid()) - before << " s";
    c.finish(run);
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end);
    if (c.ends_by_quit_signal)
        EXPECT_EQ(end->signal, SIGQUIT) << harness::describe(*end);
    else
        EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
}

INSTANTIATE_TEST_SUITE_P(
    EndOfFileKey, LineProgramsAtALiveTerminal,
    testing::Values(LiveCase{"intmask",
                             [](Program& r) {
                                 r.send("ready\n");
                                 ASSERT_TRUE(wait_stdout(r, "input: ready\n")) << r.stdout_output();
                             },
                             [](Program& r) { r.quit_key(); }, true},
                    LiveCase{"typeback",
                             [](Program& r) { ASSERT_TRUE(line_program::wait_blocked_in_read(r)); },
                             [](Program& r) { r.send("quit\n"); }, false}),
    [](const auto& info) { return std::string(info.param.program); });

} // namespace
