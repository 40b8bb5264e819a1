// With the terminal's output stopped (^S) the echo hangs inside write(2) when the
// interrupt comes; the handler's lines must still come after it, for both line
// programs. Only that is held back: in intmask a signal whose action is the
// default ends it at once, the echo still stuck.

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>

#include "line_program.h"
#include "program_run.h"

using namespace std::chrono_literals;
using harness::Program;
using line_program::on_terminal;
namespace typeback_text = line_program::typeback_text;

namespace {

const bool cores_off = line_program::turn_off_core_files();

// The texts as they show on the terminal, which turns "\n" into "\r\n".
struct StuckEcho {
    const char* program;
    std::string ready;          // shown before the first read; empty for none
    std::string echo;
    std::string handler_first;
    std::string handler_last;
    std::string after_echo;     // main's next text, which must go out before the handler too; empty for none
};

void PrintTo(const StuckEcho& c, std::ostream* os) { *os << c.program; }

class EchoStuckOnAStoppedTerminal : public ::testing::TestWithParam<StuckEcho> {};

TEST_P(EchoStuckOnAStoppedTerminal, StillComesBeforeTheHandler)
{
    const StuckEcho& c = GetParam();
    Program run(c.program);
    if (!c.ready.empty()) {
        ASSERT_TRUE(run.wait_for([&] { return line_program::terminal_has(run, c.ready); }, 5s)) << run.screen();
    }
    ASSERT_TRUE(line_program::stick_an_echo(run, "hello"));
    run.kill(SIGINT);
    // Held back while main writes; a handler let in would now hang in its own write.
    ASSERT_TRUE(run.wait_for(
        [&] {
            return line_program::signal_blocked(run, SIGINT) &&
                   line_program::current_syscall(run) == line_program::syscall_write;
        },
        5s));
    run.send("\x11"); // start output again
    ASSERT_TRUE(run.wait_for([&] { return line_program::terminal_has(run, c.handler_last); }, 8s)) << run.screen();
    std::string out = run.terminal_output();
    size_t echo_at = out.find(c.echo);
    size_t handler_at = out.find(c.handler_first);
    ASSERT_NE(echo_at, std::string::npos) << out;
    ASSERT_NE(handler_at, std::string::npos) << out;
    EXPECT_LT(echo_at, handler_at) << out;
    if (!c.after_echo.empty()) {
        EXPECT_LT(out.find(c.after_echo, echo_at), handler_at) << "main's next text went out with the echo: " << out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    LinePrograms, EchoStuckOnAStoppedTerminal,
    ::testing::Values(StuckEcho{"intmask", "", "input: hello\r\n", "Called with signal 2\r\n",
                                "done handling signal 2\r\n", ""},
                      StuckEcho{"typeback", on_terminal(typeback_text::prompt),
                                on_terminal(typeback_text::echo("hello\n")), on_terminal(typeback_text::received_2),
                                on_terminal(typeback_text::leaving_int), on_terminal(typeback_text::prompt)}),
    [](const auto& info) { return std::string(info.param.program); });

// intmask: the quit signal, before or after the handler, and the interrupt once
// its one-shot handler has run, act at once while an echo is stuck.
struct AtOnce {
    const char* name;
    bool handler_ran;
    int signal;
};

void PrintTo(const AtOnce& c, std::ostream* os) { *os << c.name; }

class IntmaskEchoStuck : public ::testing::TestWithParam<AtOnce> {};

TEST_P(IntmaskEchoStuck, DefaultActionEndsItAtOnce)
{
    const AtOnce& c = GetParam();
    Program run("intmask");
    if (c.handler_ran) {
        run.send("x\n");
        ASSERT_TRUE(run.wait_for([&] { return line_program::terminal_has(run, "input: x\r\n"); }, 5s)) << run.screen();
        run.interrupt_key();
        ASSERT_TRUE(run.wait_for([&] { return line_program::terminal_has(run, "done handling signal 2\r\n"); }, 8s))
            << run.screen();
    }
    ASSERT_TRUE(line_program::stick_an_echo(run, "hello"));
    auto sent = run.elapsed();
    run.kill(c.signal); // sent directly: the key itself would start the output again
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end) << "held back until the stuck echo completes";
    EXPECT_FALSE(end->exited) << harness::describe(*end);
    EXPECT_EQ(end->signal, c.signal);
    EXPECT_LT(harness::seconds(end->at - sent), 1.0) << "at once, the output still stopped";
}

INSTANTIATE_TEST_SUITE_P(Signals, IntmaskEchoStuck,
                         ::testing::Values(AtOnce{"QuitBeforeAnyInterrupt", false, SIGQUIT},
                                           AtOnce{"QuitAfterTheHandler", true, SIGQUIT},
                                           AtOnce{"InterruptAfterTheHandler", true, SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
