// With the terminal's output stopped (^S) the echo hangs inside write(2) when the
// interrupt comes; the handler's lines must still come after it, for both line
// programs.

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>

#include "line_program.h"
#include "program_run.h"

using namespace std::chrono_literals;
using harness::Program;

namespace {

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
    ASSERT_TRUE(line_program::wait_blocked_in_read(run));
    run.send("\x13"); // stop output
    run.send("hello\n");
    ASSERT_TRUE(run.wait_for([&] { return line_program::current_syscall(run) == line_program::syscall_write; }, 5s));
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
                      StuckEcho{"typeback", "Type a message\r\n", "You typed: hello\r\n",
                                " Received signal 2 .. waiting\r\n", "  Leaving inthandler \r\n",
                                "\r\nType a message\r\n"}),
    [](const auto& info) { return std::string(info.param.program); });

}  // namespace
