// marquee_queued on a pseudo-terminal: its quit byte, its period keys, and
// reads that fail or a SIGIO that did not come from one.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "fault_injection.h"
#include "message_track.h"
#include "program_run.h"
#include "screen_replay.h"

using namespace std::chrono_literals;
using harness::Program;
using message_test::Track;
using message_test::went;

namespace {

size_t count_of(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// Standard input a file: each queued read takes the next byte, not the first
// one again, so the keys are taken in turn; "Q" ends it before the file's end,
// and otherwise the end of the file does. strace's log of the file's reads
// tells the two apart: only a run that reads to the end has a read give 0.
struct FileInput {
    const char* name;
    std::string bytes;
    bool reads_to_the_end;
};

void PrintTo(const FileInput& f, std::ostream* os) { *os << f.name; }

class MarqueeQueuedFromFile : public ::testing::TestWithParam<FileInput> {};

TEST_P(MarqueeQueuedFromFile, TakesEachByteOnceAndEnds)
{
    harness::TempFile input(GetParam().bytes);
    harness::TempFile reads("");
    Program run("marquee_queued",
                harness::under_strace("marquee_queued", {"trace=read,pread64"},
                                      {.input = harness::Input::file, .input_file = input.path()},
                                      {.paths = {input.path()}, .log = reads.path()}));
    auto end = run.wait_exit(10s);
    ASSERT_TRUE(end) << "still running: the same byte read again and again?";
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
    EXPECT_LT(end->cpu_seconds, 1.0);
    EXPECT_EQ(run.stderr_output(), "");
    const std::string log = reads.text();
    ASSERT_NE(log.find("read"), std::string::npos) << "no read of the file traced";
    const bool read_the_end = std::regex_search(log, std::regex(R"(\) += 0\n)"));
    EXPECT_EQ(read_the_end, GetParam().reads_to_the_end) << log;
}

INSTANTIATE_TEST_SUITE_P(Files, MarqueeQueuedFromFile,
                         ::testing::Values(FileInput{"KeysThenEndOfFile", "xy z+-", true},
                                           FileInput{"QuitKeyBeforeTheEnd", "ab Qcd", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MarqueeQueued, ByteTwoFiftyFiveQuits)
{
    Program run("marquee_queued");
    Track track(24, 80);
    ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= 1; }, 5s)) << run.screen();
    run.send("\xfe");
    size_t since = track.update(run).size();
    ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= since + 2; }, 5s));
    EXPECT_TRUE(run.running()) << "the byte 254 does nothing";
    run.send("\xff");
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
}

TEST(MarqueeQueued, SigioWhileTheReadIsUnderWayIsReportedAndKeysGoOn)
{
    Program run("marquee_queued");
    Track track(24, 80);
    ASSERT_TRUE(run.wait_for([&] { return track.update(run), track.last_col() >= 6; }, 5s)) << run.screen();
    run.kill(SIGIO);
    ASSERT_TRUE(run.wait_for([&] { return run.stderr_output().find('\n') != std::string::npos; }, 5s));
    EXPECT_EQ(run.stderr_output(), "reading failed: Operation now in progress\n");
    // The read that was under way still takes the next key, and only it.
    size_t since = track.update(run).size();
    run.send(" ");
    ASSERT_TRUE(run.wait_for([&] { return went(track.update(run), since, -1); }, 5s)) << track.describe();
    since = track.update(run).size();
    run.send(" ");
    ASSERT_TRUE(run.wait_for([&] { return went(track.update(run), since, +1); }, 5s)) << track.describe();
    run.send("Q");
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
    EXPECT_EQ(count_of(run.stderr_output(), "reading failed"), 1u) << run.stderr_output();
}

// With standard error on the terminal curses draws, a failed read's report
// is drawn by curses on the bottom row: readable, and the animation whole,
// one "hello" on its row and nothing else on the screen.
struct ReportCase {
    const char* name;
    std::vector<std::string> fault;  // strace's, or none: a SIGIO no read sent
    std::string report;
    std::string longer_before{};     // shown first, from a SIGIO no read sent
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class MarqueeQueuedReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(MarqueeQueuedReport, DrawnOnTheBottomRowUnderTheAnimation)
{
    const ReportCase& c = GetParam();
    harness::Options options{.stderr_to_terminal = true};
    if (!c.fault.empty())
        options = harness::under_strace("marquee_queued", c.fault, options, {.paths = {"/dev/stdin"}});
    Program run("marquee_queued", options);
    Track track(24, 80);
    ASSERT_TRUE(run.wait_for([&] { return track.update(run), track.last_col() >= 3; }, 10s)) << run.screen();
    auto on_bottom_row = [](const std::string& report) { return report + std::string(80 - report.size(), ' '); };
    if (!c.longer_before.empty()) {
        kill(harness::traced_program(run.pid()), SIGIO);
        ASSERT_TRUE(run.wait_for([&] { return run.row(23) == on_bottom_row(c.longer_before); }, 5s)) << run.screen();
    }
    if (c.fault.empty())
        run.kill(SIGIO);
    else
        run.send("x");  // its read is the one that fails
    // Whole, and alone: nothing left of a report before it.
    const std::string bottom = on_bottom_row(c.report);
    ASSERT_TRUE(run.wait_for([&] { return run.row(23) == bottom; }, 5s)) << run.screen();

    size_t since = track.update(run).size();
    ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= since + 3; }, 5s)) << track.describe();
    for (int r = 0; r < 23; ++r) {
        std::string expected(80, ' ');
        if (r == 10)
            expected.replace(static_cast<size_t>(track.last_col()), 5, "hello");
        EXPECT_EQ(run.row(r), expected) << "row " << r << "\n" << run.screen();
    }
    EXPECT_EQ(run.row(23), bottom) << "the report stays";
    run.send("Q");
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, MarqueeQueuedReport,
    ::testing::Values(ReportCase{"SigioWithoutACompletion", {}, "reading failed: Operation now in progress"},
                      ReportCase{"ReadFails",
                                 {"trace=read", "inject=read:error=EIO:when=2"},
                                 "reading failed: Input/output error"},
                      ReportCase{"ShorterAfterALongerOne",
                                 {"trace=read", "inject=read:error=EIO:when=2"},
                                 "reading failed: Input/output error",
                                 "reading failed: Operation now in progress"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MarqueeQueued, ReadsThatKeepFailingEndItWithStatusOne)
{
    Program run("marquee_queued");
    Track track(24, 80);
    ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= 1; }, 5s)) << run.screen();
    // Shared with the program's standard input: from the next read on, each
    // read fails at once.
    int fd = run.terminal_fd();
    int flags = fcntl(fd, F_GETFL);
    ASSERT_EQ(fcntl(fd, F_SETFL, flags | O_NONBLOCK), 0);
    run.send(" ");
    auto end = run.wait_exit(5s);
    fcntl(fd, F_SETFL, flags);
    ASSERT_TRUE(end) << "still running; " << run.stderr_output().size() << " bytes of errors";
    EXPECT_TRUE(end->exited && end->status == 1) << harness::describe(*end);
    // Each failure over the screen, and the give-up once the terminal is back.
    const std::string failed = "reading failed: Resource temporarily unavailable\n";
    EXPECT_EQ(run.stderr_output(),
              failed + failed + failed + "reading failed 3 times in a row: Resource temporarily unavailable\n");
    EXPECT_LT(end->cpu_seconds, 1.0);
    EXPECT_FALSE(run.alt_screen());
}

// Reads that keep failing, standard error on the terminal curses draws:
// each report is drawn on the bottom row, and once the terminal is given back
// the last line tells the failure's own reason, read from the screen, never
// one that the report's drawing left behind.
struct LastingFailure {
    const char* name;
    std::string redirect;  // of standard input, by the shell that starts it
    bool nonblocking;      // O_NONBLOCK set on the terminal once it runs
    std::string reason;
};

void PrintTo(const LastingFailure& f, std::ostream* os) { *os << f.name; }

bool on_some_row(const Program& run, const std::string& text)
{
    for (int r = 0; r < run.rows(); ++r)
        if (run.row(r).find(text) != std::string::npos)
            return true;
    return false;
}

class MarqueeQueuedGivesUp : public ::testing::TestWithParam<LastingFailure> {};

TEST_P(MarqueeQueuedGivesUp, WithTheFailuresOwnReasonOnTheScreen)
{
    const LastingFailure& c = GetParam();
    harness::Options options{.stderr_to_terminal = true};
    if (!c.redirect.empty())
        options = harness::redirected("marquee_queued", c.redirect, options);
    Program run("marquee_queued", options);
    const std::string report = "reading failed: " + c.reason;
    harness::ScreenReplay bottom_row(24, 80, harness::find_text(23, std::u32string(report.begin(), report.end())));
    int fd = run.terminal_fd();
    int flags = fcntl(fd, F_GETFL);
    if (c.nonblocking) {
        Track track(24, 80);
        ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= 1; }, 5s)) << run.screen();
        ASSERT_EQ(fcntl(fd, F_SETFL, flags | O_NONBLOCK), 0);
        run.send(" ");
    }
    auto end = run.wait_exit(5s);
    fcntl(fd, F_SETFL, flags);
    ASSERT_TRUE(end) << "still running\n" << run.screen();
    EXPECT_TRUE(end->exited && end->status == 1) << harness::describe(*end);

    bottom_row.update(run);
    EXPECT_FALSE(bottom_row.places().empty()) << "\"" << report << "\" never on the bottom row";
    EXPECT_FALSE(run.alt_screen());
    EXPECT_TRUE(on_some_row(run, "reading failed 3 times in a row: " + c.reason)) << run.screen();
    EXPECT_EQ(run.terminal_output().find("Interrupted system call"), std::string::npos) << run.screen();
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, MarqueeQueuedGivesUp,
    ::testing::Values(LastingFailure{"InputClosed", "<&-", false, "Bad file descriptor"},
                      LastingFailure{"InputADirectory", "</", false, "Is a directory"},
                      LastingFailure{"TerminalNonBlocking", "", true, "Resource temporarily unavailable"}),
    [](const auto& info) { return std::string(info.param.name); });

// Keys that bring the period to 10 ms: the right edge, 15 s away at 200 ms,
// comes within a second or so.
struct FastKeys {
    const char* name;
    std::string keys;
};

std::ostream& operator<<(std::ostream& os, const FastKeys& k) { return os << k.name; }

class QueuedFast : public ::testing::TestWithParam<FastKeys> {};

TEST_P(QueuedFast, ReachesTheRightEdgeSoon)
{
    Program run("marquee_queued");
    Track track(24, 80);
    ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= 1; }, 5s)) << run.screen();
    run.send(GetParam().keys);
    ASSERT_TRUE(run.wait_for([&] { return track.update(run), track.last_col() == 75; }, 5s)) << track.describe();
    run.send("Q");
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
    EXPECT_EQ(run.stderr_output(), "");
}

INSTANTIATE_TEST_SUITE_P(Keys, QueuedFast,
                         ::testing::Values(FastKeys{"nineteen_minus", std::string(19, '-')},
                                           FastKeys{"stopped_at_0_then_two_plus", std::string(20, '-') + "++"},
                                           FastKeys{"below_0_then_back", std::string(23, '-') + "+++++"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
