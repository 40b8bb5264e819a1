// The line programs, taken once they have ended, so the screen holds the whole run.
// Text goes in at a typist's pace, and the ended screen stands a moment before it is
// taken, for the recordings.

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "scenes.h"
#include "screen_text.h"

using namespace std::chrono_literals;
using harness::Program;

namespace screens {

namespace {

constexpr int cannot_sandbox = 77;  // utmp_sandbox: no private mount namespace here
constexpr auto standstill = 1500ms;

Capture ended(const harness::Program& run)
{
    std::this_thread::sleep_for(standstill);
    return captured(take_shot(run), false);
}

int rows_equal_to(const Program& run, const std::string& text)
{
    int n = 0;
    for (const auto& r : read_rows(run))
        n += r == text;
    return n;
}

bool wait_row(Program& run, const std::string& text, harness::Clock::duration timeout, int times = 1)
{
    return run.wait_for([&] { return rows_equal_to(run, text) >= times; }, timeout);
}

}  // namespace

Capture countoff_scene(const Setting& setting)
{
    Program run("countoff", started(setting, "countoff"));
    auto end = run.wait_exit(20s);
    if (!end)
        return failed("it did not end", run);
    if (!end->exited || end->status != 0)
        return failed("it " + harness::describe(*end), run);
    Rows rows = read_rows(run);
    if (rows.empty() || !rows[0].ends_with("DONE!"))
        return failed("no \"DONE!\" at the end of the count", run);
    return ended(run);
}

Capture intmask_scene(const Setting& setting)
{
    Program run("intmask", started(setting, "intmask"));
    type(run, "hello\n");
    if (!wait_row(run, "input: hello", 10s))
        return failed("the first line was not echoed", run);
    run.interrupt_key();
    if (!wait_row(run, "done handling signal 2", 10s))
        return failed("the interrupt handler did not finish", run);
    type(run, "still echoing\n");
    if (!wait_row(run, "input: still echoing", 10s))
        return failed("the line after the handler was not echoed", run);
    // The handler was for one interrupt only: the next one ends the program.
    run.interrupt_key();
    auto end = run.wait_exit(10s);
    if (!end)
        return failed("the second interrupt did not end it", run);
    if (end->exited || end->signal != SIGINT)
        return failed("after the second interrupt it " + harness::describe(*end), run);
    return ended(run);
}

Capture intmask_held_quit_scene(const Setting& setting)
{
    Program run("intmask", started(setting, "intmask"));
    type(run, "hello\n");
    if (!wait_row(run, "input: hello", 10s))
        return failed("the first line was not echoed", run);
    run.interrupt_key();
    // The terminal echoes the key before the handler's line.
    if (!wait_row(run, "^CCalled with signal 2", 10s))
        return failed("the interrupt handler did not start", run);
    run.quit_key();
    auto end = run.wait_exit(10s);
    if (!end)
        return failed("the quit key did not end it", run);
    if (end->exited || end->signal != SIGQUIT)
        return failed("after the quit key it " + harness::describe(*end), run);
    // The quit key's echo, then the handler's last line: it ended first.
    if (rows_equal_to(run, "^\\done handling signal 2") != 1)
        return failed("the quit key ended it inside the interrupt handler", run);
    return ended(run);
}

Capture typeback_scene(const Setting& setting)
{
    const std::string prompt = "Type a message";
    Program run("typeback", started(setting, "typeback"));
    if (!wait_row(run, prompt, 10s))
        return failed("no prompt", run);
    type(run, "hello\n");
    if (!wait_row(run, prompt, 10s, 2))
        return failed("no prompt after the first message", run);
    run.interrupt_key();
    if (!wait_row(run, "^C Received signal 2 .. waiting", 10s))
        return failed("the interrupt handler did not start", run);
    // The quit key during the interrupt handler's pause, some way into it, so that
    // the pause is seen cut short: one handler inside the other.
    std::this_thread::sleep_for(600ms);
    run.quit_key();
    if (!wait_row(run, "^\\ Received signal 3 .. waiting", 10s))
        return failed("the quit handler did not start", run);
    if (!wait_row(run, "  Leaving inthandler", 15s))
        return failed("the handlers did not leave", run);
    type(run, "quit\n");
    auto end = run.wait_exit(10s);
    if (!end)
        return failed("it did not end after \"quit\"", run);
    if (!end->exited || end->status != 0)
        return failed("after \"quit\" it " + harness::describe(*end), run);
    return ended(run);
}

Capture userlist_scene(const Setting& setting)
{
    // A private mount namespace puts the fixture at /var/run/utmp for this run alone.
    std::vector<std::string> args = {"--file", setting.sessions_fixture,
                                     harness::program_path("userlist"), "userlist"};
    Program run("utmp_sandbox", {.args = args, .env = {"TZ=UTC"}});
    auto end = run.wait_exit(20s);
    if (!end)
        return failed("it did not end", run);
    std::string err = run.stderr_output();
    if (end->exited && end->status == cannot_sandbox && err.starts_with("utmp_sandbox: ")) {
        Capture c;
        c.result = Capture::Result::unavailable;
        c.why = "no private mount namespace here (needs root): " + err.substr(0, err.find_last_not_of('\n') + 1);
        return c;
    }
    if (!end->exited || end->status != 0 || !err.empty())
        return failed("it " + harness::describe(*end), run);
    Rows rows = read_rows(run);
    if (rows.empty() || rows[0].empty())
        return failed("it listed nothing", run);
    return ended(run);
}

}  // namespace screens
