// However the tracer ends, nothing of the run is left running: a signal that ends
// it is sent on to the program, what it saw is written, and it ends by that signal
// (the program ended a while later if it takes no notice); killed, its session
// leader ends the run and gives the terminal back. One run at a time writes a
// program's files in a folder; a signal to the program's whole group is the
// program's alone; run after run is traced whole.

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fault_injection.h"
#include "program_run.h"
#include "terminal_modes.h"
#include "text_lines.h"
#include "timeline.h"
#include "tracer_runs.h"
#include "whole_file.h"

using namespace std::chrono_literals;
using tracer_runs::OutDir;
using tracer_runs::processes_below;
using tracer_runs::shows;
using tracer_runs::still_there;
using tracer_runs::tracer;
using tracer_runs::tracer_args;

namespace {

// Waits till `sleeps` processes of the run named sleep sleep: the shell's commands have begun.
bool sleep_begun(harness::Program& run, int sleeps = 1)
{
    return run.wait_for(
        [&] {
            int n = 0;
            for (pid_t p : processes_below(run.pid()))
                n += harness::process_name(p) == "sleep" && harness::current_syscall(p) == SYS_clock_nanosleep;
            return n >= sleeps;
        },
        10s);
}

std::string listed(const std::vector<pid_t>& pids)
{
    std::string out;
    for (pid_t p : pids) {
        out += ' ';
        out += std::to_string(p);
    }
    return out;
}

}  // namespace

// Its input not a terminal, the interrupt and quit keys reach the tracer itself, as
// kill does: the program gets the signal, takes it (its trap exits 0), and the
// tracer writes the timeline and ends by that signal.
TEST(TracerEnds, ByASignalItSendsItOnWritesWhatItSawAndEndsByIt)
{
    struct Case {
        int sig;
        const char* trap;
        bool by_key;  // the key at the tracer's own terminal, not kill
    };
    const Case cases[] = {
        {SIGTERM, "TERM", false}, {SIGHUP, "HUP", false}, {SIGINT, "INT", false},
        {SIGINT, "INT", true},    {SIGQUIT, "QUIT", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.trap) + (c.by_key ? " by its key" : " by kill"));
        OutDir out;
        harness::Options o =
            tracer(out, {"/bin/sh", "-c", std::string("trap 'exit 0' ") + c.trap + "; sleep 10"});
        o.input = harness::Input::null;
        harness::Program run("signal-tracer", o);
        ASSERT_TRUE(sleep_begun(run)) << run.screen() << run.stderr_output();
        std::vector<pid_t> processes = processes_below(run.pid());
        if (!c.by_key)
            run.kill(c.sig);
        else
            run.send(c.sig == SIGINT ? "\x03" : "\x1c");
        auto end = run.wait_exit(20s);
        ASSERT_TRUE(end) << run.stderr_output();
        EXPECT_FALSE(end->exited) << "exited with " << end->status << ": " << run.stderr_output();
        EXPECT_EQ(end->signal, c.sig) << run.stderr_output();
        EXPECT_LT(end->at, 8s) << "the program took the signal and ended at once";
        std::string text = whole_file::read(out.path / "sh.txt");
        EXPECT_NE(text.find(timeline::signal_name(c.sig) + " delivered"), std::string::npos) << text;
        EXPECT_NE(text.find("exited with 0"), std::string::npos) << text;
        EXPECT_TRUE(std::filesystem::exists(out.path / "sh.json"));
        EXPECT_TRUE(std::filesystem::exists(out.path / "sh.svg"));
        EXPECT_GE(processes.size(), 3u) << "the leader, the program and strace:" << listed(processes);
        EXPECT_EQ(still_there(processes), std::vector<pid_t>{}) << "left running";
    }
}

// A program that ignores the signal sent on is ended a while later (2 s), a child
// it put in a session of its own too; the tracer still writes what it saw and ends
// by its signal.
TEST(TracerEnds, AProgramThatTakesNoNoticeIsEndedAWhileLater)
{
    OutDir out;
    harness::Options o = tracer(out, {"/bin/sh", "-c", "trap '' TERM; setsid sleep 30 & sleep 30"});
    o.input = harness::Input::null;
    harness::Program run("signal-tracer", o);
    ASSERT_TRUE(sleep_begun(run, 2)) << run.screen() << run.stderr_output();
    std::vector<pid_t> processes = processes_below(run.pid());
    auto sent = run.elapsed();
    run.kill(SIGTERM);
    auto end = run.wait_exit(30s);
    ASSERT_TRUE(end) << run.stderr_output();
    EXPECT_FALSE(end->exited) << "exited with " << end->status << ": " << run.stderr_output();
    EXPECT_EQ(end->signal, SIGTERM);
    EXPECT_GE(end->at - sent, 1900ms) << "ended before its time to take the signal";
    EXPECT_LT(end->at - sent, 15s);
    std::string text = whole_file::read(out.path / "sh.txt");
    EXPECT_NE(text.find("SIGTERM ignored"), std::string::npos) << text;
    EXPECT_NE(text.find("killed by SIGKILL"), std::string::npos) << text;
    // The time it was given, as the trace tells it: the tracer's writing of its
    // files after the end is no part of it, so a time a quarter longer fails too.
    double ignored = -1, killed = -1;
    std::smatch m;
    for (const auto& line : harness::lines_of(text))
        if (std::regex_match(line, m, std::regex(R"( *([0-9.]+)  \d+ sh: (SIGTERM ignored|killed by SIGKILL).*)")))
            (m[2] == "SIGTERM ignored" ? ignored : killed) = std::stod(m[1]);
    ASSERT_TRUE(ignored >= 0 && killed >= 0) << text;
    EXPECT_LT(killed - ignored, 2.5) << "ended long after its time to take the signal\n" << text;
    EXPECT_EQ(still_there(processes), std::vector<pid_t>{}) << "left running";
}

// Killed, it can do nothing itself: its session leader hears it gone, gives the
// terminal back (out of the program's alternate screen, the modes as the tracer
// found them) and ends every process of the run.
TEST(TracerEnds, KilledItLeavesNothingRunningAndTheTerminalGivenBack)
{
    OutDir out;
    harness::Options o = tracer_args(out, {"marquee"});
    // Read from a terminal of the same kind: the tracer may have set its own modes
    // on the run's terminal before the test gets to look.
    const struct termios found = harness::fresh_terminal_modes();
    harness::Program run("signal-tracer", o);
    ASSERT_TRUE(run.wait_for([&] { return run.alt_screen() && shows(run, "hello"); }, 10s)) << run.screen();
    struct termios raw {};
    ASSERT_EQ(tcgetattr(run.terminal_fd(), &raw), 0);
    ASSERT_FALSE(raw.c_lflag & ICANON) << "the tracer has its terminal in raw mode";
    std::vector<pid_t> processes = processes_below(run.pid());
    ASSERT_GE(processes.size(), 3u) << listed(processes);
    run.kill(SIGKILL);
    auto end = run.wait_exit(20s);
    ASSERT_TRUE(end && !end->exited && end->signal == SIGKILL);
    struct termios now {};
    bool given_back = run.wait_for(
        [&] {
            return still_there(processes).empty() && !run.alt_screen() && tcgetattr(run.terminal_fd(), &now) == 0 &&
                   harness::modes_differ(found, now).empty();
        },
        10s);
    EXPECT_TRUE(given_back) << "left running:" << listed(still_there(processes)) << "; alternate screen "
                            << run.alt_screen() << "; " << harness::modes_differ(found, now);
}

// A program killed where it could give nothing back, in its alternate screen with
// the cursor hidden: the tracer gives the terminal back as it found it, and ends as
// the program did.
TEST(TracerEnds, AProgramKilledOutrightLeavesTheTerminalAsItWasFound)
{
    OutDir out;
    const struct termios found = harness::fresh_terminal_modes();
    harness::Program run("signal-tracer",
                         tracer(out, {"/bin/sh", "-c", "printf '\\033[?1049h\\033[?25lready'; sleep 0.2; kill -KILL $$"}));
    auto end = run.wait_exit(20s);
    ASSERT_TRUE(end && end->exited) << run.stderr_output();
    EXPECT_EQ(end->status, 128 + SIGKILL) << run.stderr_output();
    std::string output = run.terminal_output();
    ASSERT_NE(output.find("\033[?1049h\033[?25lready"), std::string::npos) << output;
    EXPECT_FALSE(run.alt_screen()) << run.screen();
    EXPECT_NE(output.find("\033[?25h", output.find("ready")), std::string::npos) << "the cursor left hidden";
    struct termios now {};
    ASSERT_EQ(tcgetattr(run.terminal_fd(), &now), 0);
    EXPECT_EQ(harness::modes_differ(found, now), "");
    EXPECT_NE(whole_file::read(out.path / "sh.txt").find("killed by SIGKILL"), std::string::npos);
}

// Two runs of one program into one folder would write one trace: the second is
// turned away at once, saying why, and the first goes on unharmed. Another folder
// is another run's own.
TEST(TracerEnds, ASecondRunOfAProgramIntoItsFolderIsTurnedAwayAtOnce)
{
    OutDir out, other("tracer-other");
    harness::Options o = tracer_args(out, {"marquee"});
    harness::Program first("signal-tracer", o);
    ASSERT_TRUE(first.wait_for([&] { return first.alt_screen() && shows(first, "hello"); }, 10s)) << first.screen();

    harness::Program second("signal-tracer", o);
    auto refused = second.wait_exit(10s);
    ASSERT_TRUE(refused && refused->exited) << second.stderr_output();
    EXPECT_EQ(refused->status, 125);
    EXPECT_EQ(second.stderr_output(), "signal-tracer: another tracer is tracing marquee into " + out.path.string() +
                                          " now; wait for it to end, or give this run a folder of its own (--out DIR)\n");
    harness::Program elsewhere("signal-tracer", tracer(other, {"/bin/true"}));
    auto done = elsewhere.wait_exit(20s);
    EXPECT_TRUE(done && done->exited && done->status == 0) << elsewhere.stderr_output();

    ASSERT_TRUE(first.running()) << first.stderr_output();
    first.send("Q");
    auto end = first.wait_exit(20s);
    ASSERT_TRUE(end && end->exited && end->status == 0) << first.stderr_output();
    timeline::Timeline t;
    std::string why;
    EXPECT_TRUE(timeline::read_strace(whole_file::read(out.path / "marquee.strace"), t, why)) << why;
    EXPECT_NE(whole_file::read(out.path / "marquee.txt").find("exited with 0"), std::string::npos);
}

// kill(0, ...) signals the caller's whole process group: strace stands outside it,
// so the run is traced whole and the program's status kept.
TEST(TracerEnds, ASignalToTheProgramsWholeGroupIsTheProgramsAlone)
{
    OutDir out;
    harness::Program run("signal-tracer",
                         tracer(out, {"/bin/sh", "-c", "trap 'echo caught' USR1; kill -USR1 0; echo after; exit 3"}));
    auto end = run.wait_exit(20s);
    ASSERT_TRUE(end && end->exited) << run.stderr_output();
    EXPECT_EQ(end->status, 3) << run.stderr_output();
    EXPECT_NE(run.terminal_output().find("caught\r\nafter"), std::string::npos) << run.terminal_output();
    std::string text = whole_file::read(out.path / "sh.txt");
    EXPECT_NE(text.find("sends SIGUSR1 to its process group"), std::string::npos) << text;
    // It reached the sender itself: its own signal, not another process's.
    EXPECT_NE(text.find("SIGUSR1 delivered; raised by the main flow's kill"), std::string::npos) << text;
    EXPECT_NE(text.find("exited with 3"), std::string::npos) << text;
}

// A learner's session over and over into the same folder, a short run then a long
// one: each traced whole, none turned down by the tracer's own reading. (The last
// run's trace, read before strace had emptied the file, was once taken for the
// start of this one, and this one read from that one's length on.)
TEST(TracerEnds, RunAfterRunIntoOneFolderNoneIsTurnedDown)
{
    OutDir out;
    for (int k = 0; k < 6; ++k) {
        bool with_keys = k % 2 == 1;
        SCOPED_TRACE("run " + std::to_string(k + 1) + (with_keys ? ", with keys" : ", short"));
        harness::Program run("signal-tracer", tracer_args(out, {"marquee_queued"}));
        ASSERT_TRUE(run.wait_for([&] { return run.alt_screen() && shows(run, "hello"); }, 10s)) << run.screen();
        for (const char* keys : {"----------", " ", "++++++++++++"})
            for (const char* key = keys; with_keys && *key; ++key) {
                run.send(std::string(1, *key));
                std::this_thread::sleep_for(20ms);  // a quick typist's pace
            }
        run.send("Q");
        auto end = run.wait_exit(20s);
        ASSERT_TRUE(end && end->exited) << run.stderr_output();
        EXPECT_EQ(end->status, 0) << run.stderr_output();
        EXPECT_EQ(run.stderr_output().find("turned down"), std::string::npos) << run.stderr_output();
        EXPECT_NE(whole_file::read(out.path / "marquee_queued.txt").find("exited with 0"), std::string::npos);
    }
}
