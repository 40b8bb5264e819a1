// The tracer itself, run on commands that fail, end, or cannot be read: it says so
// at once, ends with the status a shell would give, and writes no files for a run
// it could not start or turns down. And the environment it starts a command with.

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "fault_injection.h"
#include "program_run.h"
#include "timeline.h"
#include "tracer_runs.h"
#include "whole_file.h"

using namespace std::chrono_literals;

using tracer_runs::OutDir;
using tracer_runs::shows;
using tracer_runs::tracer;

// Like a shell: 127 for a command not found, 126 for one that cannot run; said at
// once, and nothing written, not even the folder.
TEST(TracerStatus, ACommandThatCannotStartIsSaidAtOnceWithNoFiles)
{
    struct Case {
        const char* command;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"/nonexistent", 127, "signal-tracer: /nonexistent: cannot start it: No such file or directory"},
        {"no-such-command-anywhere", 127, "signal-tracer: no-such-command-anywhere: cannot start it: No such file or directory"},
        {"/tmp", 126, "signal-tracer: /tmp: cannot start it: Is a directory"},
    };
    for (const auto& c : cases) {
        OutDir out;
        harness::Program run("signal-tracer", tracer(out, {c.command}));
        auto end = run.wait_exit(5s);
        ASSERT_TRUE(end && end->exited) << c.command;
        EXPECT_EQ(end->status, c.status) << c.command;
        EXPECT_NE(run.stderr_output().find(c.says), std::string::npos) << run.stderr_output();
        EXPECT_EQ(run.stderr_output().find("tracing"), std::string::npos) << "it began a run: " << run.stderr_output();
        EXPECT_FALSE(std::filesystem::exists(out.path)) << c.command << ": it wrote files";
    }
}

// The program's own status; 128 + n for a death by signal n; the files written.
TEST(TracerStatus, EndsWithTheProgramsStatus)
{
    struct Case {
        std::vector<std::string> command;
        int status;
        const char* ending;  // the text timeline's last line
    };
    const Case cases[] = {
        {{"false"}, 1, "exited with 1"},
        {{"true"}, 0, "exited with 0"},
        {{"/bin/sh", "-c", "exit 7"}, 7, "exited with 7"},
        {{"/bin/sh", "-c", "kill -TERM $$"}, 128 + SIGTERM, "killed by SIGTERM"},
    };
    for (const auto& c : cases) {
        OutDir out;
        harness::Program run("signal-tracer", tracer(out, c.command));
        auto end = run.wait_exit(20s);
        ASSERT_TRUE(end && end->exited) << c.command.back() << ": " << run.stderr_output();
        EXPECT_EQ(end->status, c.status) << c.command.back() << ": " << run.stderr_output();
        std::string name = std::filesystem::path(c.command[0]).filename();
        std::string text = whole_file::read(out.path / (name + ".txt"));
        EXPECT_NE(text.find(c.ending), std::string::npos) << text;
        for (const char* ext : {".json", ".svg", ".strace", ".keys"})
            EXPECT_TRUE(std::filesystem::exists(out.path / (name + ext))) << name << ext;
    }
}

// Before the program starts the tracer says what it traces, how it ends, and where
// its files go.
TEST(TracerStatus, SaysWhatItTracesAndWhereTheFilesGoBeforeTheProgramStarts)
{
    OutDir out;
    harness::Program run("signal-tracer", tracer(out, {harness::program_path("two_handlers")}));
    ASSERT_TRUE(run.wait_for([&] { return shows(run, "ready"); }, 10s)) << run.screen();
    std::string said = run.stderr_output();
    EXPECT_NE(said.find("signal-tracer: tracing two_handlers under strace"), std::string::npos) << said;
    EXPECT_NE(said.find("^Z stops it"), std::string::npos) << said;
    EXPECT_NE(said.find((out.path / "two_handlers.txt").string() + ", .json and .svg"), std::string::npos) << said;
    EXPECT_FALSE(std::filesystem::exists(out.path / "two_handlers.txt")) << "written before the end";
    run.send("quit\n");
    auto end = run.wait_exit(20s);
    ASSERT_TRUE(end && end->exited && end->status == 0) << run.stderr_output();
    EXPECT_TRUE(std::filesystem::exists(out.path / "two_handlers.txt"));
}

// A run it cannot read rightly, turned down as soon as the trace shows it: here a
// signal let in by a wait whose mask the tracer does not follow. The program is
// ended there (it would wait again for ever), the message says why and where
// strace's own trace is kept for you to see the line, status 1, nothing drawn.
TEST(TracerStatus, ARunItCannotReadIsTurnedDownAtOnceItsTraceKept)
{
    OutDir out;
    harness::Program run("signal-tracer", tracer(out, {harness::program_path("hidden_mask")}));
    ASSERT_TRUE(run.wait_for([&] { return shows(run, "ready"); }, 10s)) << run.screen() << run.stderr_output();
    // The tracer's first child leads the session, and its first child is the program.
    auto program = [&] { return harness::traced_program(harness::traced_program(run.pid())); };
    ASSERT_TRUE(run.wait_for([&] { return harness::current_syscall(program()) == SYS_io_pgetevents; }, 10s))
        << "not seen waiting in io_pgetevents";
    run.interrupt_key();
    auto end = run.wait_exit(10s);
    ASSERT_TRUE(end && end->exited) << "not ended at once: " << run.stderr_output();
    EXPECT_EQ(end->status, 1);
    std::string said = run.stderr_output();
    std::filesystem::path trace = out.path / "hidden_mask.strace";
    EXPECT_NE(said.find("signal-tracer: hidden_mask is turned down: line "), std::string::npos) << said;
    EXPECT_NE(said.find("SIGINT delivered while the signal mask the reader followed blocks it"), std::string::npos) << said;
    EXPECT_NE(said.find("nothing is drawn"), std::string::npos) << said;
    EXPECT_NE(said.find("strace's own trace is kept in " + trace.string()), std::string::npos) << said;
    // The line it quotes is in the trace kept, whole.
    std::smatch quoted;
    ASSERT_TRUE(std::regex_search(said, quoted, std::regex(R"(: (\d+ +\d+\.\d{6} [^\n]*))"))) << said;
    EXPECT_NE(whole_file::read(trace).find(quoted[1].str() + "\n"), std::string::npos) << quoted[1];
    std::vector<std::string> left;
    for (const auto& f : std::filesystem::directory_iterator(out.path))
        left.push_back(f.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"hidden_mask.live.txt", "hidden_mask.strace"}));
    // The text as it happened says so at its end.
    std::string live = whole_file::read(out.path / "hidden_mask.live.txt");
    EXPECT_NE(live.find("\nhidden_mask: turned down: line "), std::string::npos) << live;
    EXPECT_TRUE(live.ends_with(": " + quoted[1].str() + "\n")) << live;
}

// Its own statuses, apart from the program's: 2 for a wrong command line, with the
// usage on standard error; 0 for --help, with the usage on standard output; 125 for a
// failure of its own, here a folder it cannot make. None of them starts a run.
TEST(TracerStatus, ItsOwnStatusForAWrongCommandLineAndForItsOwnFailures)
{
    OutDir out;
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* on_stdout;
        const char* on_stderr;
    };
    const std::string no_folder = "/dev/null/" + out.path.filename().string();
    const Case cases[] = {
        {{}, 2, "", "usage: signal-tracer [--out DIR] [--live PATH] [--from SECONDS] [--to SECONDS] PROGRAM"},
        {{"--"}, 2, "", "usage: signal-tracer"},
        {{"--out"}, 2, "", "usage: signal-tracer"},
        {{"--out", out.path.string()}, 2, "", "usage: signal-tracer"},
        {{"--bogus", "marquee"}, 2, "", "usage: signal-tracer"},
        {{"marquee", "extra"}, 2, "", "usage: signal-tracer"},
        {{"--help"},
         0,
         "usage: signal-tracer [--out DIR] [--live PATH] [--from SECONDS] [--to SECONDS] PROGRAM\n"
         "       signal-tracer [--out DIR] [--live PATH] [--from SECONDS] [--to SECONDS] -- COMMAND [ARG...]\n",
         ""},
        {{"-h"}, 0, "usage: signal-tracer", ""},
        {{"--out", no_folder, "--", "true"}, 125, "", "signal-tracer: /dev/null/"},
        {{"--out", out.path.string(), "--live", no_folder, "--", "true"}, 125, "", "signal-tracer: /dev/null/"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args)
            line += " " + a;
        harness::Options o;
        o.program_path = harness::program_path("signal-tracer");
        o.args = c.args;
        o.output = harness::Output::pipe;
        harness::Program run("signal-tracer", o);
        auto end = run.wait_exit(10s);
        ASSERT_TRUE(end && end->exited) << line;
        EXPECT_EQ(end->status, c.status) << line << ": " << run.stderr_output();
        EXPECT_EQ(run.stdout_output().find(c.on_stdout), 0u) << line << ": " << run.stdout_output();
        if (*c.on_stdout == '\0') {
            EXPECT_EQ(run.stdout_output(), "") << line;
        }
        if (*c.on_stderr == '\0') {
            EXPECT_EQ(run.stderr_output(), "") << line;
        } else {
            EXPECT_EQ(run.stderr_output().find(c.on_stderr), 0u) << line << ": " << run.stderr_output();
        }
        EXPECT_EQ(run.stderr_output().find("tracing"), std::string::npos) << line << ": it began a run";
    }
    EXPECT_FALSE(std::filesystem::exists(out.path)) << "a run wrote files";
}

// Its own output lost (to a full disk here) ends it with 125, saying so: the
// program's, relayed as it runs, and the timeline it prints at the end.
TEST(TracerStatus, ItsOutputLostEndsItWith125)
{
    struct Case {
        std::vector<std::string> command;
        const char* says;
    };
    const Case cases[] = {
        {{"/bin/sh", "-c", "echo hello"},
         "signal-tracer: writing the program's output: No space left on device; the program was ended as a closed "
         "window ends it"},
        {{"/bin/true"}, "signal-tracer: standard output: No space left on device"},
    };
    for (const auto& c : cases) {
        OutDir out;
        harness::Options o = harness::redirected("signal-tracer", ">/dev/full", tracer(out, c.command));
        o.output = harness::Output::pipe;
        harness::Program run("signal-tracer", o);
        auto end = run.wait_exit(20s);
        ASSERT_TRUE(end && end->exited) << c.command.back() << ": " << run.stderr_output();
        EXPECT_EQ(end->status, 125) << c.command.back() << ": " << run.stderr_output();
        EXPECT_NE(run.stderr_output().find(c.says), std::string::npos) << c.command.back() << ": " << run.stderr_output();
    }
}

// As a shell finds it: a file of the command's name that cannot run, in a folder
// early on PATH, is passed over for the one that can, later on.
TEST(TracerStatus, FindsACommandOnPathPastAFileOfItsNameThatCannotRun)
{
    OutDir out, bin("tracer-path");
    std::filesystem::create_directories(bin.path / "early");
    std::filesystem::create_directories(bin.path / "later");
    const std::string name = "suite-path-command";
    std::string why;
    ASSERT_TRUE(whole_file::write((bin.path / "early" / name).string(), "#!/bin/sh\nexit 9\n", why)) << why;
    ASSERT_TRUE(whole_file::write((bin.path / "later" / name).string(), "#!/bin/sh\necho found later\nexit 4\n", why))
        << why;
    std::filesystem::permissions(bin.path / "later" / name, std::filesystem::perms::owner_all);
    harness::Options o = tracer(out, {name});
    const char* path = std::getenv("PATH");
    o.env = {"PATH=" + (bin.path / "early").string() + ":" + (bin.path / "later").string() + ":" + (path ? path : "")};
    harness::Program run("signal-tracer", o);
    auto end = run.wait_exit(20s);
    ASSERT_TRUE(end && end->exited) << run.stderr_output();
    EXPECT_EQ(end->status, 4) << run.stderr_output();
    EXPECT_NE(run.terminal_output().find("found later"), std::string::npos) << run.terminal_output();
    EXPECT_NE(whole_file::read(out.path / (name + ".txt")).find("exited with 4"), std::string::npos);
}

// The command gets the environment the tracer was given, with the tracer's own
// entries in place of ours of their names (ASAN_OPTIONS, so that strace may run a
// sanitizer build), each name once. The tracer was given ours through the harness,
// which puts its own entries in their place the same way and leaves out LINES and
// COLUMNS (the terminal's size is its own).
TEST(TracerStatus, StartsTheCommandWithOurEnvironmentAndItsOwnEntriesInPlace)
{
    setenv("SUITE_OURS", "ours", 1);
    setenv("SUITE_REPLACED", "ours", 1);
    setenv("LINES", "99", 1);
    OutDir out;
    harness::Options o = tracer(out, {"/usr/bin/env"});
    o.env = {"SUITE_REPLACED=given", "SUITE_GIVEN=given"};
    harness::Program run("signal-tracer", o);
    auto end = run.wait_exit(20s);
    unsetenv("SUITE_OURS");
    unsetenv("SUITE_REPLACED");
    unsetenv("LINES");
    ASSERT_TRUE(end && end->exited && end->status == 0) << run.stderr_output();
    // env's own lines; the tracer's timeline after them starts each line with a time.
    std::vector<std::string> entries;
    std::string output = run.terminal_output();
    for (size_t from = 0, nl; (nl = output.find("\r\n", from)) != std::string::npos; from = nl + 2)
        entries.push_back(output.substr(from, nl - from));
    auto named = [&](const std::string& name) {
        std::vector<std::string> found;
        for (const auto& e : entries)
            if (e.starts_with(name + "="))
                found.push_back(e);
        return found;
    };
    using Entries = std::vector<std::string>;
    EXPECT_EQ(named("SUITE_OURS"), Entries{"SUITE_OURS=ours"}) << output;
    EXPECT_EQ(named("SUITE_REPLACED"), Entries{"SUITE_REPLACED=given"}) << output;
    EXPECT_EQ(named("SUITE_GIVEN"), Entries{"SUITE_GIVEN=given"}) << output;
    EXPECT_EQ(named("TERM"), Entries{"TERM=xterm"}) << output;
    EXPECT_EQ(named("LINES"), Entries{}) << output;
    auto asan = named("ASAN_OPTIONS");
    ASSERT_EQ(asan.size(), 1u) << output;
    EXPECT_TRUE(asan[0].ends_with("detect_leaks=0")) << asan[0];
}
