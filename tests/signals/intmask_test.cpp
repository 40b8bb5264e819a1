/*
 * Runs the intmask program as a child process, drives it with typed lines, control keys, signals
 * or closed input, and checks its output and the way it ends. Most tests follow the same path:
 * start a Program, wait until an expected line shows how far it has got, act, then wait for the
 * exit and compare the whole output. Those waits fix the order of events, since a key pressed too
 * early would meet the program in another state. Stdout mostly goes to a pipe, which keeps the
 * terminal's own echo out of the comparison. Time limits have wide margins around the handler's 2
 * s pause.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "line_program.h"
#include "fault_injection.h"
#include "program_run.h"

using namespace std::chrono_literals;
using harness::Input;
using harness::Options;
using harness::Output;
using harness::Program;
using line_program::arrivals;
using harness::seconds;
using line_program::stdout_has;
using line_program::wait_stdout;

namespace {

// Initialized before main, so the call is made before a test can start the program. It matters
// here because SIGQUIT, which ends the program in many of these tests, dumps core by default.
const bool cores_off = line_program::turn_off_core_files();

// Both strings include the newline, so a wait for one of them succeeds only when the whole line
// has arrived.
const std::string called = "Called with signal 2\n";
const std::string done = "done handling signal 2\n";

// Typing a first line and seeing its echo shows that the handler is installed.
void start_reading(Program& run, const std::string& line = "ready\n")
{
    // ASSERT_TRUE needs a function returning void and leaves only this helper: after a failed wait
    // the calling test still goes on to its next statement.
    run.send(line);
    ASSERT_TRUE(wait_stdout(run, "input: " + line)) << "stdout: " << run.stdout_output();
}

// --- echo -----------------------------------------------------------------

struct EchoCase {
    // Used as the test's name suffix by the lambda that closes the suite, so it must be unique
    // there and hold only letters, digits and underscores.
    const char* name;
    std::string typed;
    std::string echoed;
    std::vector<std::string> args{};
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failure would show the case as raw bytes.
void PrintTo(const EchoCase& c, std::ostream* os) { *os << c.name; }

class IntmaskEcho : public testing::TestWithParam<EchoCase> {};

TEST_P(IntmaskEcho, EchoesEachPieceFgetsReads)
{
    const EchoCase& c = GetParam();
    Program run("intmask", {.args = c.args, .output = Output::pipe});
    run.send(c.typed);
    // Equality rather than a search: missing text and surplus text both run into the timeout. The
    // comparison after the exit then catches anything printed late.
    ASSERT_TRUE(run.wait_for([&] { return run.stdout_output() == c.echoed; }, 5s))
        << "stdout: " << run.stdout_output();
    // The quit key ends it at once: the output is then complete.
    run.quit_key();
    // The result is empty when the time runs out, so it must be asserted before it is
    // dereferenced. With exited false, the field to look at is signal, not status.
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->exited) << harness::describe(*end);
    EXPECT_EQ(end->signal, SIGQUIT);
    EXPECT_EQ(run.stdout_output(), c.echoed);
    EXPECT_EQ(run.stderr_output(), "");
}

// The lengths sit around a piece of 99 characters. 98 letters and the newline make exactly 99 and
// come back as one piece; 99 letters fill the piece and leave the newline to a second one; 200
// letters split into 99, 99 and 2, the last carrying the newline.
const std::string a98(98, 'a'), b99(99, 'b'), c200(200, 'c');

INSTANTIATE_TEST_SUITE_P(
    Lines, IntmaskEcho,
    testing::Values(
        EchoCase{"Word", "hello\n", "input: hello\n"},
        EchoCase{"EmptyLine", "\n", "input: \n"},
        EchoCase{"SeveralLines", "one\n\ntwo three\n", "input: one\ninput: \ninput: two three\n"},
        EchoCase{"NinetyEightInOnePiece", a98 + "\n", "input: " + a98 + "\n"},
        EchoCase{"NinetyNineThenTheNewlineAlone", b99 + "\n", "input: " + b99 + "input: \n"},
        EchoCase{"TwoHundredInThreePieces", c200 + "\n",
                 "input: " + c200.substr(0, 99) + "input: " + c200.substr(99, 99) + "input: cc\n"},
        EchoCase{"ArgumentsChangeNothing", "hello\n", "input: hello\n", {"-x", "quit"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the interrupt handler ---------------------------------------------------

TEST(IntmaskInterrupt, ReportsPausesReportsAndTheSameReadGoesOn)
{
    Program run("intmask", {.output = Output::pipe});
    start_reading(run, "before\n");
    run.interrupt_key();
    // The handler's first line proves that the pause has begun; only then is the next input sent,
    // so it is typed while the handler runs.
    ASSERT_TRUE(wait_stdout(run, called)) << run.stdout_output();
    // Typed during the pause: the restarted read takes it afterwards.
    run.send("during\n");
    ASSERT_TRUE(wait_stdout(run, "input: during\n", 8s)) << run.stdout_output();
    EXPECT_EQ(run.stdout_output(), "input: before\n" + called + done + "input: during\n");
    auto at = arrivals(run.stdout_chunks(), {called, done});
    // Must come before the indexing below, as a line that was not found would leave fewer than two
    // times.
    ASSERT_EQ(at.size(), 2u);
    // The lower bound is below 2 s because the first line may be noticed late, which shortens the
    // measured gap; the upper one leaves room for a busy machine.
    EXPECT_GT(at[1] - at[0], 1.8) << "2 s between the handler's lines";
    EXPECT_LT(at[1] - at[0], 4.0);

    run.send("after\n");
    ASSERT_TRUE(wait_stdout(run, "input: after\n")) << run.stdout_output();
    EXPECT_TRUE(run.running());
    EXPECT_EQ(run.stdout_output(), "input: before\n" + called + done + "input: during\ninput: after\n");
}

TEST(IntmaskInterrupt, SecondInterruptEndsItBySigintWithoutAMessage)
{
    Program run("intmask", {.output = Output::pipe});
    start_reading(run);
    run.interrupt_key();
    ASSERT_TRUE(wait_stdout(run, done, 8s)) << run.stdout_output();
    // The handler prints its last line before it returns. An echo after that line shows the
    // program is back in its loop, so the second interrupt cannot fall inside the first handler
    // run.
    start_reading(run, "spent\n");
    auto pressed = run.elapsed();
    run.interrupt_key();
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->exited) << harness::describe(*end);
    EXPECT_EQ(end->signal, SIGINT);
    EXPECT_LT(seconds(end->at - pressed), 1.0) << "at once, no second run of the handler";
    EXPECT_EQ(run.stdout_output(), "input: ready\n" + called + done + "input: spent\n");
    EXPECT_EQ(run.stderr_output(), "");
}

// A signal during the pause waits for the second line, then ends the program.
struct PauseCase {
    const char* name;
    // How the signal is delivered: through a terminal key or sent straight to the process.
    std::function<void(Program&)> press;
    int signal;
};

void PrintTo(const PauseCase& c, std::ostream* os) { *os << c.name; }

class IntmaskSignalDuringPause : public testing::TestWithParam<PauseCase> {};

TEST_P(IntmaskSignalDuringPause, EndsItRightAfterTheSecondLine)
{
    const PauseCase& c = GetParam();
    Program run("intmask", {.output = Output::pipe});
    start_reading(run);
    run.interrupt_key();
    ASSERT_TRUE(wait_stdout(run, called)) << run.stdout_output();
    auto pressed = run.elapsed();
    c.press(run);
    auto end = run.wait_exit(8s);
    ASSERT_TRUE(end) << run.stdout_output();
    EXPECT_FALSE(end->exited) << harness::describe(*end);
    EXPECT_EQ(end->signal, c.signal);
    EXPECT_EQ(run.stdout_output(), "input: ready\n" + called + done);
    auto at = arrivals(run.stdout_chunks(), {called, done});
    ASSERT_EQ(at.size(), 2u);
    EXPECT_GT(at[1] - at[0], 1.8) << "the pause runs to its end";
    // The press follows the handler's first line, so nearly 2 s of pause should remain. An exit
    // within 1 s would mean the signal was not held back.
    EXPECT_GT(seconds(end->at - pressed), 1.0) << "held back until the handler returned";
    EXPECT_LT(seconds(end->at) - at[1], 1.0) << "ended right after the second line";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, IntmaskSignalDuringPause,
    testing::Values(PauseCase{"InterruptKey", [](Program& r) { r.interrupt_key(); }, SIGINT},
                    PauseCase{"QuitKey", [](Program& r) { r.quit_key(); }, SIGQUIT},
                    PauseCase{"SigquitSentDirectly", [](Program& r) { r.kill(SIGQUIT); }, SIGQUIT}),
    [](const auto& info) { return std::string(info.param.name); });

// Outside the handler the quit key has its default action.
struct QuitCase {
    const char* name;
    // False presses the key while the handler has never run; true lets one full run finish first,
    // which also adds its two lines to the expected output.
    bool after_handler;
};

void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

class IntmaskQuit : public testing::TestWithParam<QuitCase> {};

TEST_P(IntmaskQuit, EndsItAtOnceWithoutAMessage)
{
    Program run("intmask", {.output = Output::pipe});
    start_reading(run);
    std::string expected = "input: ready\n";
    if (GetParam().after_handler) {
        run.interrupt_key();
        ASSERT_TRUE(wait_stdout(run, done, 8s)) << run.stdout_output();
        expected += called + done;
    }
    auto pressed = run.elapsed();
    run.quit_key();
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->exited) << harness::describe(*end);
    EXPECT_EQ(end->signal, SIGQUIT);
    EXPECT_LT(seconds(end->at - pressed), 1.0);
    EXPECT_EQ(run.stdout_output(), expected);
    EXPECT_EQ(run.stderr_output(), "");
}

INSTANTIATE_TEST_SUITE_P(States, IntmaskQuit,
                         testing::Values(QuitCase{"BeforeAnyInterrupt", false},
                                         QuitCase{"AfterTheHandler", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- a full terminal ---------------------------------------------------------

TEST(IntmaskTerminal, HandlerLinesFollowTheEchoOnScreen)
{
    // With default options the output goes to the terminal, so typed text, echoes and handler
    // lines share one stream. Each input waits for the previous output to appear, otherwise their
    // order on screen would vary.
    Program run("intmask");
    run.send("hello\n");
    ASSERT_TRUE(run.wait_for([&] { return line_program::terminal_has(run, "input: hello\r\n"); }, 5s))
        << run.screen();
    run.interrupt_key();
    ASSERT_TRUE(run.wait_for([&] { return line_program::terminal_has(run, "done handling signal 2\r\n"); }, 8s))
        << run.screen();
    run.send("bye\n");
    ASSERT_TRUE(run.wait_for([&] { return line_program::terminal_has(run, "input: bye\r\n"); }, 5s))
        << run.screen();
    // The terminal echoes what is typed, ^C included, and turns "\n" into "\r\n".
    EXPECT_EQ(run.terminal_output(),
              "hello\r\ninput: hello\r\n^CCalled with signal 2\r\ndone handling signal 2\r\nbye\r\ninput: bye\r\n");
    EXPECT_EQ(run.row(1).substr(0, 12), "input: hello");
    EXPECT_EQ(run.row(2).substr(0, 22), "^CCalled with signal 2");
    EXPECT_EQ(run.row(3).substr(0, 22), "done handling signal 2");
    // Six lines have been ended, on rows 0 to 5, so the cursor rests at the start of row 6.
    EXPECT_EQ(run.cursor(), std::make_pair(6, 0));
}

// Every echo and the handler's lines come out whole and in order while lines
// stream through a pipe and the interrupt lands wherever the echo loop is.
TEST(IntmaskPipes, InterruptAmidStreamingLinesKeepsEveryLineWhole)
{
    Program run("intmask", {.input = Input::pipe, .output = Output::pipe});
    std::string expected;
    std::vector<size_t> line_ends{0};
    const int batches = 8, per_batch = 200;
    for (int b = 0; b < batches; ++b) {
        std::string batch;
        for (int i = 0; i < per_batch; ++i)
            batch += "line " + std::to_string(b * per_batch + i) + " of the stream\n";
        run.send(batch);
        // By now 400 lines have gone through and 200 more have just been sent, so the signal
        // arrives with the stream under way.
        if (b == 2)
            run.kill(SIGINT);
        for (size_t from = 0, nl; (nl = batch.find('\n', from)) != std::string::npos; from = nl + 1) {
            expected += "input: " + batch.substr(from, nl + 1 - from);
            line_ends.push_back(expected.size());
        }
        // The pipe never holds more than one batch, so send() never blocks.
        ASSERT_TRUE(run.wait_for([&] { return run.stdout_output().size() >= expected.size(); }, 10s))
            << "batch " << b;
    }
    run.close_input();
    auto end = run.wait_exit(10s);
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->exited) << harness::describe(*end);
    EXPECT_EQ(end->status, 0);

    std::string out = run.stdout_output();
    // Takes the handler's text out of the output, so what remains must equal the echoes alone.
    // Only echoes precede the place where it stood, so that offset can be looked up directly in
    // line_ends.
    auto at = line_program::take_out_once(out, called + done);
    ASSERT_TRUE(at) << "the handler's two lines, together, once";
    EXPECT_EQ(out, expected) << "every echo whole and in order";
    EXPECT_NE(std::find(line_ends.begin(), line_ends.end(), *at), line_ends.end())
        << "the handler's lines stand between two echoes, not inside one (at byte " << *at << ")";
}

// --- end of input and failures -------------------------------------------------

struct EndCase {
    const char* name;
    Options options;
    // Brings about the end of input once the program has started; it does nothing where the
    // options alone do so.
    std::function<void(Program&)> act;
    std::string echoed;
    int status = 0;        // 1 when the read failed: the rest of the input is lost
    std::string errors{};
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class IntmaskEndOfInput : public testing::TestWithParam<EndCase> {};

TEST_P(IntmaskEndOfInput, EndsWithoutEchoingAnUnfilledBuffer)
{
    const EndCase& c = GetParam();
    Program run("intmask", c.options);
    c.act(run);
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end) << "still running; stdout: " << run.stdout_output();
    EXPECT_TRUE(end->exited) << harness::describe(*end);
    EXPECT_EQ(end->status, c.status);
    EXPECT_EQ(run.stdout_output(), c.echoed);
    EXPECT_EQ(run.stderr_output(), c.errors);
    // A program that kept retrying a finished or failed read would burn processor time; this bound
    // catches that.
    EXPECT_LT(end->cpu_seconds, 1.0);
}

// In the last case the shell takes the argument after its script as $0. The exec closes descriptor
// 0 and replaces the shell with intmask, so the exit status seen is that of intmask.
INSTANTIATE_TEST_SUITE_P(
    Ends, IntmaskEndOfInput,
    testing::Values(
        EndCase{"DevNull", {.input = Input::null, .output = Output::pipe}, [](Program&) {}, ""},
        EndCase{"ClosedEmptyPipe", {.input = Input::pipe, .output = Output::pipe},
                [](Program& r) { r.close_input(); }, ""},
        EndCase{"PipeClosedAfterLines", {.input = Input::pipe, .output = Output::pipe},
                [](Program& r) {
                    r.send("one\ntwo\nlast without newline");
                    r.close_input();
                },
                "input: one\ninput: two\ninput: last without newline"},
        EndCase{"HungUpTerminal",
                {.output = Output::pipe, .ignored_signals = {SIGHUP}},
                // The read waiting at the hang-up fails, and that is no end of input.
                [](Program& r) {
                    // SIGHUP is ignored in this case, since its default action would kill the
                    // program before the failed read could be reported. Waiting until the program
                    // is blocked in the read makes the hang-up strike a read in progress.
                    start_reading(r, "x\n");
                    ASSERT_TRUE(line_program::wait_blocked_in_read(r));
                    r.hang_up();
                },
                "input: x\n", 1, "standard input: Input/output error\n"},
        EndCase{"StandardInputClosed",
                {.args = {"-c", "exec <&- \"$0\"", harness::program_path("intmask")},
                 .output = Output::pipe,
                 .program_path = "/bin/sh"},
                [](Program&) {}, "", 1, "standard input: Bad file descriptor\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike a closed pipe, a terminal can deliver more after an end-of-file key, so the program must
// keep running. The piece "ab" has no newline, which is why the next "input: " follows it on the
// same line.
TEST(IntmaskEndOfFileKey, AtALiveTerminalEndsOneReadOnly)
{
    Program run("intmask", {.output = Output::pipe});
    start_reading(run);
    run.eof_key(); // at the start of a line: a read of nothing
    run.send("ab");
    run.eof_key(); // hands "ab" over without a newline; fgets reads on
    run.eof_key(); // a read of nothing: fgets gives back "ab"
    run.send("cd\n");
    ASSERT_TRUE(wait_stdout(run, "input: cd\n")) << run.stdout_output();
    EXPECT_EQ(run.stdout_output(), "input: ready\ninput: abinput: cd\n");
    EXPECT_TRUE(run.running());
}

TEST(IntmaskFailure, FailedSigactionIsReportedAndEndsWithStatusOne)
{
    // The preloaded shim refuses only SIGINT, with EINVAL, whose message text is "Invalid
    // argument". Empty stdout shows that the typed line was not echoed before the program gave up.
    Program run("intmask", {.output = Output::pipe, .env = harness::preload(FAIL_SIGACTION_LIBRARY)});
    run.send("not read\n");
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->exited) << harness::describe(*end);
    EXPECT_EQ(end->status, 1);
    EXPECT_EQ(run.stderr_output(), "sigaction: Invalid argument\n");
    EXPECT_EQ(run.stdout_output(), "");
}

} // namespace
