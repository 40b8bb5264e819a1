// marquee_sigio and marquee_queued with a failing call injected, and marquee
// with its wait failing, each run as a person meets it: what follows (status, message, keys still taken or not),
// without spinning, and the terminal given back as it was.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "curses_programs_watch.h"
#include "fault_injection.h"
#include "message_track.h"
#include "program_run.h"

using namespace std::chrono_literals;
using harness::Program;
using message_test::Track;
using message_test::went;

namespace {

// What the test does once the fault is set up to strike.
enum class Then {
    ends_alone,        // the program ends by itself
    quit_after_steps,  // "Q" once the message moves
    keys_go_on,        // the blank, taken three times, then "Q"
    key_lost_then_keys_go_on,  // a key that does nothing, reported lost; then as keys_go_on
    stop_key_then_ends,        // the stop key once the message moves; then it ends by itself
    stop_key_then_quit,        // the stop key once the message moves; "Q" once it moves again
    term_after_steps,          // SIGTERM once the message moves
};

struct Fault {
    const char* name;
    const char* program;
    std::vector<std::string> strace;  // -e expressions; empty: signal() fails for SIGIO
    std::string trace_path;           // strace -P: only calls on this file
    Then then;
    int status;
    std::string errors;  // standard error, whole
    bool draws;          // the message shows before the end
    bool async_off = true;  // false where taking O_ASYNC off is what failed
    bool owner_back = true;  // false where taking the owner back is what failed
    int ended_by = 0;        // the signal that ends it; 0: it exits with status
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

harness::Options options_for(const Fault& f, const std::string& trace_file)
{
    if (f.strace.empty()) {
        harness::Options o{.env = harness::preload(FAIL_SIGNAL_LIBRARY)};
        o.env.push_back("FAIL_SIGNAL=" + std::to_string(SIGIO));
        return o;
    }
    harness::StraceScope scope{.log = trace_file};
    if (!f.trace_path.empty())
        scope.paths.push_back(f.trace_path);
    return harness::under_strace(f.program, f.strace, {}, scope);
}

// The first line of the trace where O_ASYNC was turned on while standard
// input had no owner of this process: such a terminal signals its whole
// foreground process group. Empty if there is none.
std::string async_without_owner(const std::string& trace)
{
    std::istringstream lines(trace);
    bool owned = false;
    for (std::string line; std::getline(lines, line);) {
        bool ok = std::regex_search(line, std::regex("\\) += 0$"));
        if (line.find("F_SETOWN, ") != std::string::npos && ok)
            owned = line.find("F_SETOWN, 0)") == std::string::npos;
        if (line.find("F_SETFL, ") != std::string::npos && line.find("FASYNC") != std::string::npos && ok &&
            !owned)
            return line;
    }
    return "";
}

class KeySignalFault : public ::testing::TestWithParam<Fault> {};

TEST_P(KeySignalFault, ReportedOrSurvivedTerminalGivenBack)
{
    const Fault& f = GetParam();
    harness::TempFile trace("");  // strace's own trace
    Program run(f.program, options_for(f, trace.path()));
    Track track(24, 80);

    switch (f.then) {
    case Then::ends_alone:
        break;
    case Then::quit_after_steps:
        ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= 2; }, 10s))
            << run.screen() << run.stderr_output();
        run.send("Q");
        break;
    case Then::term_after_steps:
        ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= 2; }, 10s))
            << run.screen() << run.stderr_output();
        ::kill(harness::traced_program(run.pid()), SIGTERM);  // the program, not strace
        break;
    case Then::stop_key_then_ends:
    case Then::stop_key_then_quit:
        // Run straight by the harness, it leads an orphaned process group:
        // the kernel discards the stop, and the resume follows at once.
        ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= 2; }, 10s))
            << run.screen() << run.stderr_output();
        run.send("\x1a");
        if (f.then == Then::stop_key_then_quit) {
            ASSERT_TRUE(run.wait_for([&] { return run.stderr_output().find('\n') != std::string::npos; }, 5s))
                << "the failure at the stop not reported";
            size_t since = track.update(run).size();
            ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= since + 2; }, 10s))
                << "not moving after the stop key; " << track.describe();
            run.send("Q");
        }
        break;
    case Then::key_lost_then_keys_go_on:
    case Then::keys_go_on: {
        if (f.then == Then::key_lost_then_keys_go_on) {
            ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= 1; }, 10s)) << run.screen();
            run.send("x");
            ASSERT_TRUE(run.wait_for([&] { return run.stderr_output().find('\n') != std::string::npos; }, 5s))
                << "the lost key's read never noticed";
        }
        ASSERT_TRUE(run.wait_for([&] { return track.update(run), track.last_col() >= 6; }, 10s))
            << run.screen() << run.stderr_output();
        for (int way : {-1, +1, -1}) {
            size_t since = track.update(run).size();
            run.send(" ");
            ASSERT_TRUE(run.wait_for([&] { return went(track.update(run), since, way); }, 5s))
                << "a blank not taken; " << track.describe() << "\n" << run.stderr_output();
        }
        run.send("Q");
        break;
    }
    }

    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end) << "still running, " << harness::cpu_seconds(run.pid()) << " s of CPU\n" << run.stderr_output();
    if (f.ended_by != 0)
        EXPECT_TRUE(!end->exited && end->signal == f.ended_by) << harness::describe(*end);
    else
        EXPECT_TRUE(end->exited && end->status == f.status) << harness::describe(*end);
    EXPECT_EQ(run.stderr_output(), f.errors);
    // Loose, with strace's own time in it: a spin takes all the time there is.
    EXPECT_LT(end->cpu_seconds, 1.0) << harness::describe(*end);

    struct termios after {};
    ASSERT_EQ(tcgetattr(run.terminal_fd(), &after), 0);
    EXPECT_EQ(harness::modes_differ(harness::fresh_terminal_modes(), after), "");
    EXPECT_FALSE(run.alt_screen()) << run.screen();
    int flags = fcntl(run.terminal_fd(), F_GETFL);
    EXPECT_EQ(flags & O_ASYNC, f.async_off ? 0 : O_ASYNC);
    EXPECT_EQ(flags & ~O_ASYNC, curses_hardening::fresh_terminal_flags() & ~O_ASYNC)
        << "the other file status flags as they were";
    if (f.owner_back) {
        EXPECT_EQ(fcntl(run.terminal_fd(), F_GETOWN), 0) << "the owner taken back";
    }
    EXPECT_EQ(run.terminal_output().find("hello") != std::string::npos, f.draws) << run.terminal_output();
    EXPECT_EQ(async_without_owner(trace.text()), "") << trace.text();
}

std::vector<std::string> fcntl_fails(const char* error, int when)
{
    return {"trace=fcntl", std::string("inject=fcntl:error=") + error + ":when=" + std::to_string(when)};
}

// marquee_sigio's calls on standard input, in order: F_SETOWN, F_GETFL,
// F_SETFL at the start, F_GETFL, F_SETFL, F_SETOWN at the end.
const Fault sigio_faults[] = {
    {"handler_not_installed", "marquee_sigio", {}, "", Then::ends_alone, 1, "signal(SIGIO): Invalid argument\n",
     false},
    {"owner_refused", "marquee_sigio", fcntl_fails("EPERM", 1), "", Then::ends_alone, 1,
     "fcntl(F_SETOWN): Operation not permitted\n", false},
    {"flags_unreadable", "marquee_sigio", fcntl_fails("EBADF", 2), "", Then::ends_alone, 1,
     "fcntl(F_GETFL): Bad file descriptor\n", false},
    {"async_refused", "marquee_sigio", fcntl_fails("EINVAL", 3), "", Then::ends_alone, 1,
     "fcntl(F_SETFL): Invalid argument\n", false},
    // Turning it off: with the flags unreadable the ones it found are put back.
    {"flags_unreadable_at_the_end", "marquee_sigio", fcntl_fails("EBADF", 4), "", Then::quit_after_steps, 1,
     "fcntl(F_GETFL): Bad file descriptor\n", true},
    {"async_stays_on_at_the_end", "marquee_sigio", fcntl_fails("EINVAL", 5), "", Then::quit_after_steps, 1,
     "fcntl(F_SETFL): Invalid argument\n", true, false},
    {"owner_stays_at_the_end", "marquee_sigio", fcntl_fails("EPERM", 6), "", Then::quit_after_steps, 1,
     "fcntl(F_SETOWN): Operation not permitted\n", true, true, false},
    // Ended by a request, the same failure is told before the signal ends it.
    {"async_stays_on_at_a_request_to_end", "marquee_sigio", fcntl_fails("EINVAL", 5), "", Then::term_after_steps, 0,
     "fcntl(F_SETFL): Invalid argument\n", true, false, true, SIGTERM},
    {"wait_keeps_failing", "marquee_sigio", {"trace=fcntl,ppoll", "inject=ppoll:error=EINVAL:when=4+"}, "",
     Then::ends_alone, 1, "ppoll: Invalid argument\n", true},
    {"wait_fails_once", "marquee_sigio", {"trace=fcntl,ppoll", "inject=ppoll:error=ENOMEM:when=6"}, "",
     Then::ends_alone, 1, "ppoll: Cannot allocate memory\n", true},
    // The stop key undoes them as the end does (F_GETFL, F_SETFL, F_SETOWN)
    // and the resume sets them again as the start does (F_SETOWN, F_GETFL,
    // F_SETFL): without them no key would ever come again, "Q" included.
    {"async_not_back_after_stop", "marquee_sigio", fcntl_fails("EIO", 9), "", Then::stop_key_then_ends, 1,
     "fcntl(F_SETFL): Input/output error\n", true},
    {"flags_unreadable_after_stop", "marquee_sigio", fcntl_fails("EBADF", 8), "", Then::stop_key_then_ends, 1,
     "fcntl(F_GETFL): Bad file descriptor\n", true},
    // O_ASYNC that cannot be taken off at the stop stays on while the shell
    // has the terminal: the program goes on (its keys still come) and the
    // terminal was not wholly given back, as when that fails at the end.
    {"async_stays_on_at_the_stop", "marquee_sigio", fcntl_fails("EINVAL", 5), "", Then::stop_key_then_quit, 1,
     "fcntl(F_SETFL): Invalid argument\n", true},
    // Failures one after another in one run: each reported once, in the order they came.
    {"async_and_owner_stay_at_the_end", "marquee_sigio", {"trace=fcntl", "inject=fcntl:error=EINVAL:when=5..6"}, "",
     Then::quit_after_steps, 1, "fcntl(F_SETFL): Invalid argument\nfcntl(F_SETOWN): Invalid argument\n", true, false,
     false},
    {"wait_fails_then_the_whole_end", "marquee_sigio",
     {"trace=fcntl,ppoll", "inject=ppoll:error=ENOMEM:when=6", "inject=fcntl:error=EINVAL:when=4..6"}, "",
     Then::ends_alone, 1,
     "ppoll: Cannot allocate memory\nfcntl(F_GETFL): Invalid argument\nfcntl(F_SETFL): Invalid argument\n"
     "fcntl(F_SETOWN): Invalid argument\n",
     true, false, false},
};

INSTANTIATE_TEST_SUITE_P(MarqueeSigio, KeySignalFault, ::testing::ValuesIn(sigio_faults),
                         [](const auto& info) { return std::string(info.param.name); });

const std::string try_again = "reading failed: Resource temporarily unavailable\n";

// glibc carries out each queued read on a helper thread of its own: without
// one (clone3 refused) the read cannot be queued.
const Fault queued_faults[] = {
    {"handler_not_installed", "marquee_queued", {}, "", Then::ends_alone, 1, "signal(SIGIO): Invalid argument\n",
     false},
    {"read_not_queued_once", "marquee_queued", {"trace=clone,clone3", "inject=clone3:error=EAGAIN:when=1"}, "",
     Then::keys_go_on, 0, try_again, true},
    {"reads_never_queued", "marquee_queued", {"trace=clone,clone3", "inject=clone3:error=EAGAIN:when=1+"}, "",
     Then::ends_alone, 1,
     try_again + try_again + try_again + "reading failed 3 times in a row: Resource temporarily unavailable\n",
     true},
    // The first key's completion raises no SIGIO; glibc then marks that read
    // failed with the reason. It is noticed all the same, and keys go on.
    {"completion_signal_lost", "marquee_queued",
     {"trace=rt_sigqueueinfo", "inject=rt_sigqueueinfo:error=EAGAIN:when=1"}, "", Then::key_lost_then_keys_go_on, 0,
     try_again, true},
    // The read after the first key fails; the one after it takes the next.
    {"one_read_fails", "marquee_queued", {"trace=read", "inject=read:error=EIO:when=2"}, "/dev/stdin",
     Then::keys_go_on, 0, "reading failed: Input/output error\n", true},
    // Every other read fails: never three in a row, as a byte comes between.
    {"every_other_read_fails", "marquee_queued", {"trace=read", "inject=read:error=EIO:when=2+2"}, "/dev/stdin",
     Then::keys_go_on, 0,
     "reading failed: Input/output error\nreading failed: Input/output error\nreading failed: Input/output error\n",
     true},
    {"wait_keeps_failing", "marquee_queued", {"trace=ppoll", "inject=ppoll:error=EINVAL:when=4+"}, "",
     Then::ends_alone, 1, "ppoll: Invalid argument\n", true},
};

INSTANTIATE_TEST_SUITE_P(MarqueeQueued, KeySignalFault, ::testing::ValuesIn(queued_faults),
                         [](const auto& info) { return std::string(info.param.name); });

// marquee waits for a key in ppoll too: a wait that fails is no key and no
// end of input, but a failure, as in the other two.
const Fault marquee_faults[] = {
    {"wait_keeps_failing", "marquee", {"trace=ppoll", "inject=ppoll:error=EINVAL:when=4+"}, "", Then::ends_alone, 1,
     "ppoll: Invalid argument\n", true},
    {"wait_fails_once", "marquee", {"trace=ppoll", "inject=ppoll:error=ENOMEM:when=4"}, "", Then::ends_alone, 1,
     "ppoll: Cannot allocate memory\n", true},
};

INSTANTIATE_TEST_SUITE_P(Marquee, KeySignalFault, ::testing::ValuesIn(marquee_faults),
                         [](const auto& info) { return std::string(info.param.name); });

// With the timer stopped no tick wakes the main flow: a completion whose
// SIGIO never came is noticed all the same, and the keys go on.
TEST(MarqueeQueuedStandingStill, LostCompletionIsNoticedWithoutTicks)
{
    Program run("marquee_queued",
                harness::under_strace("marquee_queued",
                                      {"trace=rt_sigqueueinfo", "inject=rt_sigqueueinfo:error=EAGAIN:when=21"}));
    Track track(24, 80);
    ASSERT_TRUE(run.wait_for([&] { return track.update(run).size() >= 1; }, 10s)) << run.screen();
    run.send(std::string(20, '-'));  // the period down to 0: the message stands still
    run.send("x");                   // its read's SIGIO is lost
    ASSERT_TRUE(run.wait_for([&] { return run.stderr_output().find('\n') != std::string::npos; }, 5s))
        << "the lost key's read never noticed; " << track.describe();
    EXPECT_EQ(run.stderr_output(), "reading failed: Resource temporarily unavailable\n");
    size_t steps = track.update(run).size();
    run.send("Q");
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end) << "Q not taken";
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
    EXPECT_EQ(track.update(run).size(), steps) << "stood still; " << track.describe();
    EXPECT_LT(end->cpu_seconds, 1.0) << harness::describe(*end);
}

}  // namespace
