// Standard output not a terminal (screen/screen_session.cpp's start): the
// four curses programs say so at once, in one line on standard error, and end
// with status 1 before they touch any terminal: no blank screen taking keys
// blind, the terminal's modes and file status flags as they were. Standard
// error is the terminal here, as at a person's shell, so the line is read
// from the screen; under nohup it goes with the output into nohup.out.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "curses_programs_watch.h"
#include "fault_injection.h"
#include "program_run.h"
#include "whole_file.h"

using namespace std::chrono_literals;
using curses_hardening::CursesProgram;
using harness::Program;

namespace {

enum class Where { file, pipe, closed, nohup };

struct Elsewhere {
    const char* name;
    Where where;
};

std::string refusal(const CursesProgram& p)
{
    return std::string(p.name) + ": standard output is not a terminal, and the picture needs one";
}

class OutputNotATerminal : public ::testing::TestWithParam<curses_hardening::ProgramCase<Elsewhere>> {};

TEST_P(OutputNotATerminal, SaidAtOnceAndNothingTouched)
{
    const auto& c = GetParam();
    std::string dir = ::testing::TempDir() + "output-elsewhere-XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string file = dir + "/picture";
    harness::Options options{.stderr_to_terminal = true};
    switch (c.how.where) {
    case Where::file: options = harness::redirected(c.program.name, "> '" + file + "'", options); break;
    case Where::pipe: options.output = harness::Output::pipe; break;
    case Where::closed: options = harness::redirected(c.program.name, ">&-", options); break;
    case Where::nohup:
        // nohup puts the output, and standard error with it, into nohup.out here.
        options.program_path = "/bin/sh";
        options.args = {"-c", "cd \"$1\" && exec nohup \"$0\"", harness::program_path(c.program.name), dir};
        break;
    }
    Program run(c.program.name, options);
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end) << "still running\n" << run.screen();
    EXPECT_TRUE(end->exited && end->status == 1) << harness::describe(*end);

    if (c.how.where == Where::nohup) {
        EXPECT_EQ(whole_file::read(dir + "/nohup.out"), refusal(c.program) + "\n");
    } else {
        EXPECT_EQ(run.row(0), refusal(c.program) + std::string(80 - refusal(c.program).size(), ' ')) << run.screen();
        for (int r = 1; r < run.rows(); ++r)
            EXPECT_EQ(run.row(r), std::string(80, ' ')) << "row " << r << "\n" << run.screen();
        EXPECT_EQ(run.stdout_output(), "");
        if (c.how.where == Where::file) {
            EXPECT_EQ(whole_file::read(file), "") << "drawn into the file";
        }
    }
    EXPECT_EQ(run.terminal_output().find('\x1b'), std::string::npos) << "the terminal set up: " << run.terminal_output();
    EXPECT_EQ(curses_hardening::not_given_back(run, c.program), "");
    std::filesystem::remove_all(dir);
}

const Elsewhere outputs[] = {
    {"IntoAFile", Where::file}, {"IntoAPipe", Where::pipe}, {"Closed", Where::closed}, {"UnderNohup", Where::nohup}};

INSTANTIATE_TEST_SUITE_P(CursesPrograms, OutputNotATerminal, ::testing::ValuesIn(curses_hardening::each_program_in(outputs)),
                         curses_hardening::ProgramCaseName());

}  // namespace
