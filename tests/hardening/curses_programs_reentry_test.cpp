// No handler runs curses inside another curses call: keys that do nothing,
// the redraw key (^L, which draws the whole screen where the key is taken)
// and stop signals come thick and fast while the program animates, and a
// preloaded shim that makes each refresh and each wgetch last a few
// milliseconds reports any curses call made while one is under way. Run
// straight by the harness the program leads an orphaned process group, so
// each stop gives the terminal back and takes it again at once.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <set>
#include <string>
#include <thread>

#include "curses_programs_watch.h"
#include "fault_injection.h"
#include "program_run.h"

using namespace std::chrono_literals;
using curses_hardening::CursesProgram;
using curses_hardening::Mover;
using harness::Program;

namespace {

// The entries the shim names in the file CURSES_REENTRY_SEEN names, one a line.
std::set<std::string> entries_seen(const harness::TempFile& file)
{
    std::istringstream lines(file.text());
    std::set<std::string> seen;
    for (std::string line; std::getline(lines, line);)
        seen.insert(line);
    return seen;
}

class CursesReentry : public ::testing::TestWithParam<CursesProgram> {};

TEST_P(CursesReentry, NoHandlerDrawsOrReadsInsideACursesCall)
{
    const CursesProgram& p = GetParam();
    harness::TempFile seen_file("");
    auto env = harness::preload(CURSES_REENTRY_LIBRARY);
    env.push_back("CURSES_REENTRY_SEEN=" + seen_file.path());
    Program run(p.name, {.env = env});
    Mover mover(p, run.rows(), run.cols());
    ASSERT_TRUE(mover.moves(run, 2, 10s)) << mover.describe() << "\n" << run.screen();

    size_t before = mover.steps(run);
    auto until = std::chrono::steady_clock::now() + 3s;
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        run.send(i % 4 == 3 ? "\x0c" : "x");  // ^L, or a key that does nothing in all four
        if (i % 16 == 15)
            run.kill(SIGTSTP);
        // Not faster: the key handler's read must leave room for ticks
        // outside it, which then hold the keys' signal while they draw.
        std::this_thread::sleep_for(15ms);
        ASSERT_TRUE(run.running()) << run.stderr_output();
    }
    EXPECT_GE(mover.steps(run) - before, 3u) << "kept moving; " << mover.describe();

    run.kill(SIGTERM);
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end) << "SIGTERM not taken\n" << run.stderr_output();
    EXPECT_TRUE(!end->exited && end->signal == SIGTERM) << harness::describe(*end);
    EXPECT_EQ(run.stderr_output(), "");
    EXPECT_EQ(curses_hardening::not_given_back(run, p), "");

    // The shim was in the way of the calls it widens: the refresh of every
    // step, the key read of the two programs that read keys by wgetch, and
    // the queued read of marquee_queued.
    auto seen = entries_seen(seen_file);
    std::string all;
    for (const auto& e : seen)
        all += e + " ";
    EXPECT_TRUE(seen.contains("refresh")) << "seen: " << all;
    bool reads_by_wgetch = std::string(p.name) == "marquee" || std::string(p.name) == "marquee_sigio";
    EXPECT_EQ(seen.contains("wgetch"), reads_by_wgetch) << "seen: " << all;
    EXPECT_EQ(seen.contains("aio_read"), std::string(p.name) == "marquee_queued") << "seen: " << all;
}

INSTANTIATE_TEST_SUITE_P(CursesPrograms, CursesReentry, ::testing::ValuesIn(curses_hardening::curses_programs()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
