/*
 * Runs typeback as a separate process and compares what it writes with texts built from the
 * prompt, the echo and the handlers' lines. A test waits for a known text before it types, presses
 * a key or ends the input, so that the step meets the program in a known state, and pauses are
 * measured from the arrival times of the output. With standard output on a pipe the program's own
 * bytes are compared; on a full terminal the typed characters and the screen rows count too.
 * expect_quit_ends_it closes a test by showing that the program still reads and has written
 * nothing extra.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fault_injection.h"
#include "line_program.h"
#include "program_run.h"

using namespace std::chrono_literals;
using harness::Input;
using harness::Options;
using harness::Output;
using harness::Program;
using line_program::arrivals;
using line_program::count;
using harness::seconds;
using line_program::wait_stdout;

namespace {

const bool cores_off = line_program::turn_off_core_files();

using namespace line_program::typeback_text;

// Counts prompts from the program's start, not new ones: after one message, 2 means the first
// prompt and the one after the echo. A failed ASSERT here returns only from this helper, and the
// calling test goes on.
void wait_prompt(Program& run, int prompts = 1)
{
    ASSERT_TRUE(run.wait_for([&] { return count(run.stdout_output(), prompt) >= prompts; }, 5s))
        << "stdout: " << run.stdout_output();
}

// The argument before must be all the standard output since the start. The comparison is exact, so
// a prompt after the stopping echo, or a late text that the test's own waits did not see, fails
// here.
void expect_quit_ends_it(Program& run, const std::string& before)
{
    run.send("quit\n");
    auto end = run.wait_exit(8s);
    ASSERT_TRUE(end) << "stdout: " << run.stdout_output();
    EXPECT_TRUE(end->exited) << harness::describe(*end);
    EXPECT_EQ(end->status, 0);
    EXPECT_EQ(run.stdout_output(), before + echo("quit\n"));
}

// --- echo and the stop test ------------------------------------------------------

// What is typed at the terminal, the pieces the reads return, and whether the
// last piece stops the program.
struct EchoCase {
    const char* name;
    std::string typed;
    // One entry for each read expected to be echoed; an empty string stands for a read that
    // returned no bytes.
    std::vector<std::string> pieces;
    bool stops;
    std::vector<std::string> args{};
};

void PrintTo(const EchoCase& c, std::ostream* os) { *os << c.name; }

class TypebackEcho : public testing::TestWithParam<EchoCase> {};

TEST_P(TypebackEcho, EchoesEachReadAndStopsOnlyAtQuit)
{
    const EchoCase& c = GetParam();
    Program run("typeback", {.args = c.args, .output = Output::pipe});
    wait_prompt(run);
    run.send(c.typed);
    std::string expected = prompt;
    // A prompt follows each echo but the stopping one. For QuitAtBytes100To103 this gives the
    // prompt, the echo of the 99 letters, a prompt and the echo of quit!, then nothing.
    for (size_t i = 0; i < c.pieces.size(); ++i) {
        expected += echo(c.pieces[i]);
        if (!(c.stops && i + 1 == c.pieces.size()))
            expected += prompt;
    }
    if (c.stops) {
        auto end = run.wait_exit(5s);
        ASSERT_TRUE(end) << "still running; stdout: " << run.stdout_output();
        EXPECT_TRUE(end->exited) << harness::describe(*end);
        EXPECT_EQ(end->status, 0);
        EXPECT_EQ(run.stdout_output(), expected) << "no prompt after the stopping message";
    } else {
        ASSERT_TRUE(run.wait_for([&] { return run.stdout_output() == expected; }, 5s))
            << "stdout: " << run.stdout_output();
        EXPECT_TRUE(run.running());
        expect_quit_ends_it(run, expected);
    }
    EXPECT_EQ(run.stderr_output(), "");
}

// A read takes at most 99 bytes, so b150 and its newline, 151 bytes, come as 99 and 52, and a99
// leaves its newline for a read of its own.
const std::string a99(99, 'a'), b150(150, 'b');

// The byte \x04 is the terminal's end-of-file key: at the start of a line the read returns 0, and
// after qui it returns those three bytes with no newline. Only the beginning of a piece counts for
// stopping, so quitter stops the program and "do not quit" does not. When quit opens a line of 155
// bytes, the first piece of 99 already stops it and the rest is not echoed.
INSTANTIATE_TEST_SUITE_P(
    Messages, TypebackEcho,
    testing::Values(
        EchoCase{"Quit", "quit\n", {"quit\n"}, true},
        EchoCase{"Quitter", "quitter\n", {"quitter\n"}, true},
        EchoCase{"QuitAndMoreWords", "quit now please\n", {"quit now please\n"}, true},
        EchoCase{"CapitalQ", "Quit\n", {"Quit\n"}, false},
        EchoCase{"AllCapitals", "QUIT\n", {"QUIT\n"}, false},
        EchoCase{"BlankBeforeQuit", " quit\n", {" quit\n"}, false},
        EchoCase{"Qui", "qui\n", {"qui\n"}, false},
        EchoCase{"EmptyLine", "\n", {"\n"}, false},
        EchoCase{"QuitLaterInTheLine", "do not quit\n", {"do not quit\n"}, false},
        EchoCase{"EndOfFileKeyAtLineStart", "\x04", {""}, false},
        EchoCase{"EndOfFileKeyAfterQui", "qui\x04", {"qui"}, false},
        EchoCase{"EndOfFileKeyAfterQuit", "quit\x04", {"quit"}, true},
        EchoCase{"LongLineInTwoPieces", b150 + "\n", {b150.substr(0, 99), b150.substr(99) + "\n"}, false},
        EchoCase{"NinetyNineThenTheNewlineAlone", a99 + "\n", {a99, "\n"}, false},
        EchoCase{"QuitAtBytes100To103", a99 + "quit!\n", {a99, "quit!\n"}, true},
        EchoCase{"QuitAtTheStartOfALongLine", "quit" + b150 + "\n", {"quit" + b150.substr(0, 95)}, true},
        EchoCase{"ArgumentsChangeNothing", "hello\n", {"hello\n"}, false, {"quit"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The end-of-file key on a full terminal: the empty echo stays on its line and
// the next prompt's own newline ends it, so no blank line comes before it.
TEST(TypebackTerminal, EndOfFileKeyShowsTheEmptyEchoAndTheNextPrompt)
{
    Program run("typeback");
    ASSERT_TRUE(run.wait_for([&] { return line_program::terminal_has(run, "Type a message\r\n"); }, 5s))
        << run.screen();
    run.eof_key();
    ASSERT_TRUE(run.wait_for([&] { return count(run.terminal_output(), "Type a message\r\n") == 2; }, 5s))
        << run.screen();
    EXPECT_EQ(run.terminal_output(), "\r\nType a message\r\nYou typed: \r\nType a message\r\n");
    // Rows count from 0, and row 0 is blank because the prompt begins with a newline. The twelfth
    // character looked for in row 2 is an empty cell after the 11 characters of the echo.
    EXPECT_EQ(run.row(1).substr(0, 14), "Type a message");
    EXPECT_EQ(run.row(2).substr(0, 12), "You typed:  ");
    EXPECT_EQ(run.row(3).substr(0, 14), "Type a message");
    EXPECT_EQ(run.cursor(), std::make_pair(4, 0));
    run.send("quit\n");
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
    EXPECT_EQ(run.row(5).substr(0, 15), "You typed: quit");
}

// --- the handlers --------------------------------------------------------------

// How a signal is caught, as the preloaded shim read it back with sigaction.
struct Disposition {
    bool caught = false;
    int flags = 0;
    std::set<int> blocked;  // sa_mask
};

// Reads one line per signal: "2 1 0 3 15" gives signal 2 as caught, with flags 0 and with 3 and 15
// blocked. The inner loop takes numbers until the line ends, so blocked stays empty when nothing
// follows the flags.
std::map<int, Disposition> dispositions(const std::string& report)
{
    std::map<int, Disposition> out;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        int sig = 0;
        Disposition d;
        fields >> sig >> d.caught >> d.flags;
        for (int s; fields >> s;)
            d.blocked.insert(s);
        out[sig] = d;
    }
    return out;
}

// What the handlers' tests below rest on, as main waits for its first message.
TEST(TypebackHandler, StaysBlocksItsOwnSignalOnlyAndTheReadGoesOn)
{
    // The file must exist, empty, before the program starts: the shim opens it without creating
    // it, and the wait below takes the first text in it as the whole report.
    harness::TempFile report("");
    auto env = harness::preload(REPORT_DISPOSITIONS_LIBRARY);
    env.push_back("DISPOSITIONS_FILE=" + report.path());
    Program run("typeback", {.output = Output::pipe, .env = env});
    ASSERT_TRUE(run.wait_for([&] { return !report.text().empty(); }, 5s)) << "stdout: " << run.stdout_output();
    auto caught = dispositions(report.text());
    for (auto [sig, other] : {std::pair{SIGINT, SIGQUIT}, std::pair{SIGQUIT, SIGINT}}) {
        SCOPED_TRACE(sigabbrev_np(sig));
        // Stops here if the signal is missing, since caught[sig] would then insert a default
        // entry, whose zero flags and empty set pass three of the checks below.
        ASSERT_EQ(caught.count(sig), 1u) << report.text();
        const Disposition& d = caught[sig];
        EXPECT_TRUE(d.caught);
        EXPECT_FALSE(d.flags & SA_RESETHAND) << "the handler stays for the next signal";
        EXPECT_FALSE(d.flags & SA_NODEFER) << "its own signal is blocked while it runs";
        EXPECT_FALSE(d.blocked.count(other)) << "the other signal's handler may run inside it";
        EXPECT_TRUE(d.flags & SA_RESTART) << "a read it lands in goes on";
    }
    expect_quit_ends_it(run, prompt);
}

// The signal is raised by typing its key at the terminal through press; pause is the handler's
// expected sleep in seconds.
struct HandlerCase {
    const char* name;
    std::function<void(Program&)> press;
    std::string received;
    std::string leaving;
    double pause;
};

void PrintTo(const HandlerCase& c, std::ostream* os) { *os << c.name; }

const HandlerCase interrupt{"Interrupt", [](Program& r) { r.interrupt_key(); }, received_2, leaving_int, 2.0};
const HandlerCase quit{"Quit", [](Program& r) { r.quit_key(); }, received_3, leaving_quit, 3.0};

class TypebackHandler : public testing::TestWithParam<HandlerCase> {};

TEST_P(TypebackHandler, ReportsPausesLeavesAndTheSameReadGoesOn)
{
    const HandlerCase& c = GetParam();
    Program run("typeback", {.output = Output::pipe});
    wait_prompt(run);
    c.press(run);
    ASSERT_TRUE(wait_stdout(run, c.received)) << run.stdout_output();
    // Sent only after the handler has reported, so the line cannot be read before the signal is
    // handled; it waits in the terminal until the handler returns.
    run.send("hello\n"); // typed during the pause
    ASSERT_TRUE(wait_stdout(run, echo("hello\n") + prompt, 8s)) << run.stdout_output();
    EXPECT_EQ(run.stdout_output(), prompt + c.received + c.leaving + echo("hello\n") + prompt)
        << "no new prompt after the handler";
    auto at = arrivals(run.stdout_chunks(), {c.received, c.leaving});
    ASSERT_EQ(at.size(), 2u);
    // With a pause of 2.0 the gap may be 1.8 to 4.0 seconds, with 3.0 it may be 2.8 to 5.0.
    EXPECT_GT(at[1] - at[0], c.pause - 0.2);
    EXPECT_LT(at[1] - at[0], c.pause + 2.0);
    EXPECT_TRUE(run.running()) << "neither signal ends it";
    expect_quit_ends_it(run, prompt + c.received + c.leaving + echo("hello\n") + prompt);
}

INSTANTIATE_TEST_SUITE_P(Signals, TypebackHandler, testing::Values(interrupt, quit),
                         [](const auto& info) { return std::string(info.param.name); });

// The second signal's handler runs inside the first one's pause, sleeps in full,
// and the first one then leaves at once.
struct NestCase {
    const char* name;
    HandlerCase outer, inner;
};

void PrintTo(const NestCase& c, std::ostream* os) { *os << c.name; }

class TypebackNested : public testing::TestWithParam<NestCase> {};

TEST_P(TypebackNested, InnerHandlerRunsToItsEndThenTheOuterLeavesAtOnce)
{
    const NestCase& c = GetParam();
    Program run("typeback", {.output = Output::pipe});
    wait_prompt(run);
    c.outer.press(run);
    ASSERT_TRUE(wait_stdout(run, c.outer.received)) << run.stdout_output();
    // The received line is written before the sleep begins. A signal handled in that gap would
    // leave the outer pause to run in full afterwards, which breaks the limit of 0.5 seconds
    // below.
    ASSERT_TRUE(line_program::wait_asleep(run));
    c.inner.press(run);
    ASSERT_TRUE(wait_stdout(run, c.outer.leaving, 10s)) << run.stdout_output();
    EXPECT_EQ(run.stdout_output(), prompt + c.outer.received + c.inner.received + c.inner.leaving + c.outer.leaving);
    auto at = arrivals(run.stdout_chunks(), {c.outer.received, c.inner.received, c.inner.leaving, c.outer.leaving});
    ASSERT_EQ(at.size(), 4u);
    EXPECT_GT(at[2] - at[1], c.inner.pause - 0.2) << "the inner pause runs in full";
    EXPECT_LT(at[2] - at[1], c.inner.pause + 2.0);
    EXPECT_LT(at[3] - at[2], 0.5) << "the outer pause, cut short, is not resumed";
    expect_quit_ends_it(run, prompt + c.outer.received + c.inner.received + c.inner.leaving + c.outer.leaving);
}

INSTANTIATE_TEST_SUITE_P(Orders, TypebackNested,
                         testing::Values(NestCase{"QuitDuringInterrupt", interrupt, quit},
                                         NestCase{"InterruptDuringQuit", quit, interrupt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TypebackHandler, ThreeInterruptsDuringOnePauseGiveOneMoreRun)
{
    Program run("typeback", {.output = Output::pipe});
    wait_prompt(run);
    run.interrupt_key();
    ASSERT_TRUE(wait_stdout(run, received_2)) << run.stdout_output();
    // These are three ^C in one go. The signal is blocked while its own handler runs, and a
    // standard signal that is already pending is not queued again, so three leave one pending.
    run.send("\x03\x03\x03");
    ASSERT_TRUE(run.wait_for([&] { return count(run.stdout_output(), leaving_int) == 2; }, 10s))
        << run.stdout_output();
    const std::string two_runs = prompt + received_2 + leaving_int + received_2 + leaving_int;
    // The needles are looked for in turn, so received_2 here is the line of the second run, after
    // the first run's leaving line.
    auto at = arrivals(run.stdout_chunks(), {leaving_int, received_2});
    ASSERT_EQ(at.size(), 2u);
    EXPECT_LT(at[1] - at[0], 0.5) << "the held interrupt runs as soon as the first run returns";
    // A third run, had one been held, would come before the echo of this line.
    expect_quit_ends_it(run, two_runs);
}

// --- a full terminal -------------------------------------------------------------

TEST(TypebackTerminal, HandlerLinesFollowTheEchoAndThePrompt)
{
    Program run("typeback");
    ASSERT_TRUE(run.wait_for([&] { return line_program::terminal_has(run, "Type a message\r\n"); }, 5s))
        << run.screen();
    run.send("hello\n");
    ASSERT_TRUE(run.wait_for([&] { return count(run.terminal_output(), "Type a message\r\n") == 2; }, 5s))
        << run.screen();
    run.interrupt_key();
    ASSERT_TRUE(run.wait_for([&] { return line_program::terminal_has(run, "  Leaving inthandler \r\n"); }, 8s))
        << run.screen();
    // The terminal echoes what is typed, ^C included, and turns "\n" into "\r\n".
    EXPECT_EQ(run.terminal_output(),
              "\r\nType a message\r\nhello\r\nYou typed: hello\r\n\r\nType a message\r\n"
              "^C Received signal 2 .. waiting\r\n  Leaving inthandler \r\n");
    // Row 4 is blank: the echo of hello ends with the message's newline and the prompt then begins
    // with its own, which puts the second prompt in row 5.
    EXPECT_EQ(run.row(5).substr(0, 14), "Type a message");
    EXPECT_EQ(run.row(6).substr(0, 31), "^C Received signal 2 .. waiting");
    EXPECT_EQ(run.row(7).substr(0, 21), "  Leaving inthandler ");
}

// Every prompt, echo and handler text comes out whole and in order while
// messages stream through a pipe and the signal lands wherever main is.
struct StreamCase {
    const char* name;
    int signal;
    std::string block;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class TypebackPipes : public testing::TestWithParam<StreamCase> {};

TEST_P(TypebackPipes, SignalAmidStreamingMessagesKeepsEveryTextWhole)
{
    const StreamCase& c = GetParam();
    Program run("typeback", {.input = Input::pipe, .output = Output::pipe});
    wait_prompt(run);
    std::string expected = prompt;
    std::vector<size_t> boundaries{expected.size()};
    const int batches = 8, per_batch = 40;
    for (int b = 0; b < batches; ++b) {
        // Lines of 99 bytes, one write each, so that each read takes one line.
        for (int i = 0; i < per_batch; ++i) {
            // Dots fill the line to 98 bytes and the newline makes 99, the most that one read
            // takes. The longest beginning, with number 319, has 12 bytes, so resize never cuts
            // it.
            std::string line = "message " + std::to_string(b * per_batch + i) + " ";
            line.resize(98, '.');
            line += '\n';
            run.send(line);
            expected += echo(line);
            boundaries.push_back(expected.size());
            expected += prompt;
            boundaries.push_back(expected.size());
        }
        if (b == 2)
            run.kill(c.signal);
        // The pipe never holds more than one batch, so send() never blocks.
        ASSERT_TRUE(run.wait_for([&] { return run.stdout_output().size() >= expected.size(); }, 10s))
            << "batch " << b;
    }
    // On a pipe the end of input stops the program after its last prompt, so expected already ends
    // with that prompt.
    run.close_input();
    auto end = run.wait_exit(10s);
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->exited) << harness::describe(*end);
    EXPECT_EQ(end->status, 0);

    std::string out = run.stdout_output();
    // Removing the block leaves the text before it untouched, so its offset in out is also an
    // offset in expected and can be looked up in boundaries. No value means that the two lines
    // were split, missing or repeated.
    auto at = line_program::take_out_once(out, c.block);
    ASSERT_TRUE(at) << "the handler's two lines, together, once";
    EXPECT_EQ(out, expected) << "every prompt and echo whole and in order";
    EXPECT_NE(std::find(boundaries.begin(), boundaries.end(), *at), boundaries.end())
        << "the handler's lines stand between two texts, not inside one (at byte " << *at << ")";
}

INSTANTIATE_TEST_SUITE_P(Signals, TypebackPipes,
                         testing::Values(StreamCase{"Sigint", SIGINT, received_2 + leaving_int},
                                         StreamCase{"Sigquit", SIGQUIT, received_3 + leaving_quit}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- end of input and failing reads ------------------------------------------------

struct EndCase {
    const char* name;
    Options options;
    std::function<void(Program&)> act;
    std::string output;
    std::string errors;
    int status = 0;  // 1 when it gave up on reads that kept failing
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class TypebackEndOfInput : public testing::TestWithParam<EndCase> {};

TEST_P(TypebackEndOfInput, EndsWithoutEndlessPrompts)
{
    const EndCase& c = GetParam();
    Program run("typeback", c.options);
    c.act(run);
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end) << "still running; stdout: " << run.stdout_output().substr(0, 400);
    EXPECT_TRUE(end->exited) << harness::describe(*end);
    EXPECT_EQ(end->status, c.status);
    EXPECT_EQ(run.stdout_output(), c.output);
    EXPECT_EQ(run.stderr_output(), c.errors);
    // Fails a program that did end but spun on its reads first.
    EXPECT_LT(end->cpu_seconds, 1.0);
}

const std::string bad_descriptor = "read returned an error: Bad file descriptor\n";

// An end of input here gives a prompt with no echo after it and status 0, unlike the end-of-file
// key at a terminal, after which the program prompts again. In the cases run through /bin/sh, $0
// is the path of typeback given after the script, and exec puts the program in the shell's place,
// so the status seen is typeback's.
INSTANTIATE_TEST_SUITE_P(
    Ends, TypebackEndOfInput,
    testing::Values(
        EndCase{"DevNull", {.input = Input::null, .output = Output::pipe}, [](Program&) {}, prompt, ""},
        EndCase{"ClosedEmptyPipe", {.input = Input::pipe, .output = Output::pipe},
                [](Program& r) { r.close_input(); }, prompt, ""},
        EndCase{"PipeClosedAfterAMessage", {.input = Input::pipe, .output = Output::pipe},
                [](Program& r) {
                    r.send("hello\n");
                    wait_prompt(r, 2);
                    r.close_input();
                },
                prompt + echo("hello\n") + prompt, ""},
        // One read from a pipe takes both lines, written at once: one message
        // that begins with "a", not "quit"; the next read finds the end.
        EndCase{"TwoLinesInOneRead",
                {.args = {"-c", "printf 'a\\nquit\\n' | exec \"$0\"", harness::program_path("typeback")},
                 .output = Output::pipe,
                 .program_path = "/bin/sh"},
                [](Program&) {}, prompt + echo("a\nquit\n") + prompt, ""},
        // The read waiting at the hang-up fails; the next one finds the end.
        EndCase{"HungUpTerminal",
                {.output = Output::pipe, .ignored_signals = {SIGHUP}},
                [](Program& r) {
                    wait_prompt(r);
                    // The expected error needs a read that is already waiting when the hang-up
                    // comes; the prompt alone shows only that main is about to read. The options
                    // ignore SIGHUP because its default action would end the program first. One
                    // failed read followed by the end of input still gives status 0.
                    ASSERT_TRUE(line_program::wait_blocked_in_read(r));
                    r.hang_up();
                },
                prompt + prompt, "read returned an error: Input/output error\n"},
        // Every read fails: the second failure in a row ends it, with status 1.
        EndCase{"StandardInputClosed",
                {.args = {"-c", "exec <&- \"$0\"", harness::program_path("typeback")},
                 .output = Output::pipe,
                 .program_path = "/bin/sh"},
                [](Program&) {}, prompt + prompt, bad_descriptor + bad_descriptor, 1},
        EndCase{"StandardInputWriteOnly",
                {.args = {"-c", "exec 0>/dev/null \"$0\"", harness::program_path("typeback")},
                 .output = Output::pipe,
                 .program_path = "/bin/sh"},
                [](Program&) {}, prompt + prompt, bad_descriptor + bad_descriptor, 1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
