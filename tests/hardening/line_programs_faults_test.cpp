// Faults for intmask and typeback: a write to standard output that fails, in
// the main flow or in a handler, and reads that fail. Lost output or input is
// never a success: a message on standard error and status 1, once, at once,
// with nothing lost that was read; one failed read in typeback is reported and
// it goes on. Faults are injected with strace or made by the shell.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fault_injection.h"
#include "line_program.h"
#include "program_run.h"

using namespace std::chrono_literals;
using harness::Input;
using harness::Options;
using harness::Output;
using harness::Program;
using line_program::count;
using harness::seconds;
using line_program::wait_stdout;
using namespace line_program::typeback_text;

namespace {

const bool cores_off = line_program::turn_off_core_files();

// The program under strace: writes fail as inject says (only the program writes).
Options writes_failing(const std::string& program, const std::string& inject, Options o)
{
    return harness::under_strace(program, {"trace=write", "inject=write:" + inject}, o);
}

// The program reading the file, under strace, whose reads of that file alone
// fail as inject says (the loader's reads of the libraries do not count).
Options reads_failing(const std::string& program, const harness::TempFile& file, const std::string& inject)
{
    return harness::under_strace(program, {"trace=read", "inject=read:" + inject},
                                 {.input = Input::file, .output = Output::pipe, .input_file = file.path()},
                                 {.paths = {file.path()}});
}

struct FaultCase {
    const char* name;
    const char* program;
    std::function<Options()> options;  // made when the row runs
    std::function<void(Program&)> act;
    int status;
    std::string out;                   // standard output, when it is the test's pipe
    std::string err;
    double ends_within = 2.0;          // seconds after act: at once, not after a pause or a timeout
    double ends_after = 0;             // seconds after act: a handler's pause slept out first
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class LineProgramFault : public testing::TestWithParam<FaultCase> {};

TEST_P(LineProgramFault, EndsAsItMust)
{
    const FaultCase& c = GetParam();
    Program run(c.program, c.options());
    c.act(run);
    // From the act's last key (or the start): the program may answer it and
    // end before the test's own thread could take the time.
    auto acted = run.last_input();
    auto end = run.wait_exit(10s);
    ASSERT_TRUE(end) << "still running; cpu " << harness::cpu_seconds(run.pid())
                     << " s; stdout: " << run.stdout_output().substr(0, 400) << "; stderr: " << run.stderr_output();
    EXPECT_TRUE(end->exited) << harness::describe(*end);
    EXPECT_EQ(end->status, c.status);
    EXPECT_EQ(run.stdout_output(), c.out) << "nothing lost that was read, nothing after the fault";
    EXPECT_EQ(run.stderr_output(), c.err) << "one message, once";
    EXPECT_LT(seconds(end->at - acted), c.ends_within);
    // Only where a pause comes before the fault: elsewhere the fault may come
    // before the act's last key (the first prompt lost, say).
    if (c.ends_after > 0) {
        EXPECT_GE(seconds(end->at - acted), c.ends_after) << "the pause before the lost line was cut short";
    }
    EXPECT_LT(end->cpu_seconds, 1.0) << "no spinning";
}

void nothing(Program&) {}

// Lines through the pipe, then its end.
std::function<void(Program&)> lines(std::string text)
{
    return [text](Program& r) {
        r.send(text);
        r.close_input();
    };
}

// intmask: a line typed and echoed, then the interrupt key.
void echo_then_interrupt(Program& r)
{
    r.send("ready\n");
    ASSERT_TRUE(wait_stdout(r, "input: ready\n")) << r.stdout_output();
    r.interrupt_key();
}

// typeback: the prompt shown (the handlers are in place), then the key.
std::function<void(Program&)> prompt_then(std::string key)
{
    return [key](Program& r) {
        ASSERT_TRUE(wait_stdout(r, prompt)) << r.stdout_output();
        r.send(key);
    };
}

const std::string full = "standard output: No space left on device\n";
const std::string closed = "standard output: Bad file descriptor\n";
const std::string lost = "standard output: Input/output error\n";
const Options piped{.input = Input::pipe, .output = Output::pipe};
const Options out_piped{.output = Output::pipe};

// The input files of the read rows, made when a row first needs one, live as
// long as the suite.
const harness::TempFile& two_lines()
{
    static const harness::TempFile file("one\ntwo\n");
    return file;
}

const harness::TempFile& hello()
{
    static const harness::TempFile file("hello\n");
    return file;
}

INSTANTIATE_TEST_SUITE_P(
    Intmask, LineProgramFault,
    testing::Values(
        FaultCase{"StandardOutputFull", "intmask", [] { return harness::redirected("intmask", ">/dev/full", piped); },
                  lines("one\ntwo\n"), 1, "", full},
        FaultCase{"StandardOutputClosed", "intmask", [] { return harness::redirected("intmask", ">&-", piped); },
                  lines("one\ntwo\n"), 1, "", closed},
        // The handler's first line is lost: it ends from the handler at once,
        // without sleeping out the pause.
        FaultCase{"HandlerLineLost", "intmask", [] { return writes_failing("intmask", "error=EIO:when=2", out_piped); },
                  echo_then_interrupt, 1, "input: ready\n", lost, 1.5},
        FaultCase{"HandlerSecondLineLost", "intmask",
                  [] { return writes_failing("intmask", "error=EIO:when=3", out_piped); }, echo_then_interrupt, 1,
                  "input: ready\nCalled with signal 2\n", lost, 4.0, 1.8},
        // The read after the file's two lines fails: both echoed, then the error.
        FaultCase{"ReadFailsAfterTwoLines", "intmask",
                  [] { return reads_failing("intmask", two_lines(), "error=EIO:when=2"); }, nothing, 1,
                  "input: one\ninput: two\n", "standard input: Input/output error\n"},
        FaultCase{"FirstReadFails", "intmask", [] { return reads_failing("intmask", two_lines(), "error=EIO:when=1"); },
                  nothing, 1, "", "standard input: Input/output error\n"},
        FaultCase{"StandardInputADirectory", "intmask",
                  [] { return Options{.input = Input::file, .output = Output::pipe, .input_file = "/"}; }, nothing,
                  1, "", "standard input: Is a directory\n"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Typeback, LineProgramFault,
    testing::Values(
        // The first prompt cannot be written.
        FaultCase{"StandardOutputFull", "typeback", [] { return harness::redirected("typeback", ">/dev/full", piped); },
                  lines("hello\n"), 1, "", full},
        FaultCase{"StandardOutputClosed", "typeback", [] { return harness::redirected("typeback", ">&-", piped); },
                  lines("hello\n"), 1, "", closed},
        // The echo is lost: write 2, which carries the echo and the next prompt.
        FaultCase{"EchoLost", "typeback", [] { return writes_failing("typeback", "error=EIO:when=2", piped); },
                  prompt_then("hello\n"), 1, prompt, lost},
        // A handler's first line is lost: it ends from inside the handler at once.
        FaultCase{"InterruptHandlerLineLost", "typeback",
                  [] { return writes_failing("typeback", "error=EIO:when=2", out_piped); }, prompt_then("\x03"), 1,
                  prompt, lost, 1.5},
        FaultCase{"QuitHandlerLeavingLineLost", "typeback",
                  [] { return writes_failing("typeback", "error=EIO:when=3", out_piped); }, prompt_then("\x1c"), 1,
                  prompt + received_3, lost, 5.0, 2.7},
        // Every read fails: two in a row, each reported, then it gives up with 1.
        FaultCase{"StandardInputADirectory", "typeback",
                  [] { return Options{.input = Input::file, .output = Output::pipe, .input_file = "/"}; }, nothing,
                  1, prompt + prompt, "read returned an error: Is a directory\nread returned an error: Is a directory\n"},
        FaultCase{"EveryReadFails", "typeback", [] { return reads_failing("typeback", hello(), "error=EIO"); }, nothing,
                  1, prompt + prompt,
                  "read returned an error: Input/output error\nread returned an error: Input/output error\n"},
        // One failed read is reported and it goes on; so does one failure
        // after another with a good read between them: only two in a row end it.
        FaultCase{"OneFailedReadGoesOn", "typeback",
                  [] { return reads_failing("typeback", hello(), "error=EIO:when=1"); }, nothing, 0,
                  prompt + prompt + echo("hello\n") + prompt, "read returned an error: Input/output error\n"},
        FaultCase{"FailuresNotInARowGoOn", "typeback",
                  [] { return reads_failing("typeback", hello(), "error=EIO:when=1..3+2"); }, nothing, 0,
                  prompt + prompt + echo("hello\n") + prompt + prompt,
                  "read returned an error: Input/output error\nread returned an error: Input/output error\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
