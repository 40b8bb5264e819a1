// make run as a newcomer meets it: how the program is left said where it can be
// read (at a terminal, before the program hides it, waiting for Enter; never
// waiting without a terminal), and a program it does not know answered with the
// list of those it does. The programs of this suite's own build: make builds
// nothing (-o run-program) and writes nothing in the source tree.

#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fault_injection.h"
#include "program_run.h"

using namespace std::chrono_literals;

namespace {

std::vector<pid_t> children(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> found;
    for (pid_t child; in >> child;)
        found.push_back(child);
    return found;
}

// make -s run with these arguments, from the build this suite belongs to.
harness::Options make_run(std::vector<std::string> args, harness::Options o = {})
{
    std::string build = std::filesystem::path(harness::program_path("ballbox")).parent_path().parent_path();
    o.program_path = "/usr/bin/make";
    o.args = {"-s", "-C", SOURCE_ROOT, "-o", "run-program", "run", "PRESET=none", "BUILD_DIR=" + build};
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.env = {"MAKEFLAGS=", "MFLAGS=", "MAKELEVEL="};  // not the flags of a make the suite runs under
    return o;
}

std::string all_output(const harness::Program& run)
{
    return run.terminal_output() + run.stdout_output() + run.stderr_output();
}

}  // namespace

// At a terminal the way out shows before the alternate screen hides it, and the
// program starts only on Enter; once it has ended the line is still there.
TEST(MakeRun, AtATerminalSaysHowTheProgramIsLeftAndWaitsForEnter)
{
    harness::Options o;
    o.stderr_to_terminal = true;
    harness::Program run("make", make_run({"PROGRAM=ballbox"}, o));
    const std::string leave = "ballbox: Q quits (F2 acts as Q); the interrupt and quit keys (^C, ^\\) do nothing";
    // Shown, and the recipe's shell asleep in its read with nothing started.
    pid_t shell = -1;
    bool waiting = run.wait_for([&] {
        if (run.screen().find("Press Enter to start it.") == std::string::npos)
            return false;
        auto started = children(run.pid());
        shell = started.size() == 1 ? started[0] : -1;
        return shell > 0 && harness::process_name(shell) != "ballbox" && harness::current_syscall(shell) == SYS_read &&
               children(shell).empty();
    }, 20s);
    ASSERT_TRUE(waiting) << "no wait for Enter; children of make: " << children(run.pid()).size() << "\n"
                         << run.screen() << (run.running() ? "" : harness::describe(*run.ending()));
    EXPECT_NE(run.screen().find(leave), std::string::npos) << run.screen();
    EXPECT_FALSE(run.alt_screen());

    run.send("\r");
    ASSERT_TRUE(run.wait_for([&] { return run.alt_screen() && run.screen().find('o') != std::string::npos; }, 10s))
        << "ballbox did not start on Enter:\n" << run.screen();
    run.send("Q");
    auto end = run.wait_exit(10s);
    ASSERT_TRUE(end && end->exited && end->status == 0) << (end ? harness::describe(*end) : "still running");
    EXPECT_FALSE(run.alt_screen());
    EXPECT_NE(run.screen().find(leave), std::string::npos) << "gone once it ended:\n" << run.screen();
}

// Without a terminal on each of its three streams nobody could read the line in
// time or answer it: it is written and the program starts at once.
struct Streams {
    const char* name;
    harness::Input input;
    harness::Output output;
    bool stderr_to_terminal;
};

void PrintTo(const Streams& s, std::ostream* os) { *os << s.name; }

class MakeRunWithout : public ::testing::TestWithParam<Streams> {};

TEST_P(MakeRunWithout, ATerminalItSaysHowTheProgramIsLeftAndStartsItAtOnce)
{
    harness::Options o;
    o.input = GetParam().input;
    o.output = GetParam().output;
    o.stderr_to_terminal = GetParam().stderr_to_terminal;
    harness::Program run("make", make_run({"PROGRAM=countoff"}, o));
    // countoff ends by itself: nothing is sent.
    auto end = run.wait_exit(20s);
    std::string said = all_output(run);
    ASSERT_TRUE(end && end->exited && end->status == 0)
        << (end ? harness::describe(*end) : "still running, waiting?") << "\n" << said;
    EXPECT_NE(said.find("countoff: it ends by itself after 5.5 s; the interrupt key (^C) ends it sooner"),
              std::string::npos) << said;
    EXPECT_NE(said.find("DONE!"), std::string::npos) << said;
    EXPECT_EQ(said.find("Enter"), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(Streams, MakeRunWithout,
    ::testing::Values(Streams{"input_from_dev_null", harness::Input::null, harness::Output::terminal, true},
                      Streams{"output_into_a_pipe", harness::Input::terminal, harness::Output::pipe, true},
                      Streams{"errors_into_a_pipe", harness::Input::terminal, harness::Output::terminal, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Each of the eight has its own way out said, not the fallback.
TEST(MakeRun, SaysHowEachOfTheProgramsIsLeft)
{
    for (const std::string& program : harness::words(SUITE_PROGRAM_NAMES)) {
        harness::Options o = make_run({"-n", "PROGRAM=" + program});
        o.output = harness::Output::pipe;
        o.input = harness::Input::null;
        harness::Program run("make", o);
        auto end = run.wait_exit(20s);
        ASSERT_TRUE(end && end->exited && end->status == 0) << program << ": " << all_output(run);
        std::string recipe = run.stdout_output();
        EXPECT_NE(recipe.find("echo '" + program + ": "), std::string::npos) << recipe;
        EXPECT_EQ(recipe.find("manual page"), std::string::npos) << program << " has no line of its own:\n" << recipe;
    }
}

// A name it does not know: the programs there are, before anything is built.
TEST(MakeRun, AnUnknownProgramGetsTheListOfThePrograms)
{
    harness::Options o = make_run({"PROGRAM=nosuch"});
    o.output = harness::Output::pipe;
    o.input = harness::Input::null;
    harness::Program run("make", o);
    auto end = run.wait_exit(20s);
    ASSERT_TRUE(end && end->exited && end->status != 0) << (end ? harness::describe(*end) : "still running");
    std::string said = run.stderr_output();
    std::string programs;
    for (const std::string& program : harness::words(SUITE_PROGRAM_NAMES))
        programs += (programs.empty() ? "" : " ") + program;
    EXPECT_NE(said.find("make run: there is no program \"nosuch\"; the programs are " + programs + "."),
              std::string::npos) << said;
    EXPECT_EQ(run.stdout_output(), "") << "ran something";
}
