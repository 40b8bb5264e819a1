// The terminal's track laid over a trace: each signal key to the delivery it
// caused, presses merged into a signal still pending, a key whose signal never
// came, and deliveries no key of the track caused.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <tuple>
#include <vector>

#include "terminal_track.h"
#include "timeline.h"
#include "timeline_checks.h"
#include "timeline_text.h"
#include "whole_file.h"

namespace {

using namespace timeline_checks;

constexpr long long start = 1798147430000000;  // the trace's first stamp, in microseconds

// A trace whose lines are "SECONDS-SINCE-START rest", stamped from start.
Timeline traced(const std::vector<std::pair<double, std::string>>& lines)
{
    std::string text;
    for (const auto& [at, rest] : lines) {
        long long us = start + static_cast<long long>(at * 1e6);
        char stamp[48];
        std::snprintf(stamp, sizeof stamp, "100 %lld.%06lld ", us / 1000000, us % 1000000);
        text += stamp + rest + "\n";
    }
    Timeline t;
    std::string why;
    EXPECT_TRUE(timeline::read_strace(text, t, why)) << why;
    return t;
}

timeline::Typed key(double at, int sig)
{
    return {start + static_cast<long long>(at * 1e6), sig == SIGINT ? "\x03" : "\x1c", sig};
}

const std::string exec = "execve(\"./a\", [\"./a\"], 0x1 /* 1 var */) = 0 <0.000100>";
const std::string catch_intr = "rt_sigaction(SIGINT, {sa_handler=0x1, sa_mask=[], sa_flags=SA_RESTORER}, NULL, 8) = 0 <0.00001>";
const std::string block_intr = "rt_sigprocmask(SIG_BLOCK, [INT], NULL, 8) = 0 <0.00001>";
const std::string unblock_intr = "rt_sigprocmask(SIG_UNBLOCK, [INT], NULL, 8) = 0 <0.00001>";
const std::string from_terminal = "--- SIGINT {si_signo=SIGINT, si_code=SI_KERNEL} ---";
const std::string from_kill = "--- SIGINT {si_signo=SIGINT, si_code=SI_USER, si_pid=7, si_uid=0} ---";
const std::string sigreturn = "rt_sigreturn({mask=[]}) = 0 <0.00001>";
const std::string done = "exit_group(0) = ?";

TEST(TerminalTrack, DrawsEachSignalKeyToTheDeliveryItCaused)
{
    struct Case {
        const char* what;
        std::vector<std::pair<double, std::string>> trace;
        std::vector<timeline::Typed> keys;
        std::vector<std::string> spans;    // the signal keys' labels, in order
        std::vector<double> raised;        // each SIGINT delivery's key press, -1 for none
    };
    const Case cases[] = {
        {"held, then let in",
         {{0, exec}, {0, catch_intr}, {0.1, block_intr}, {2, unblock_intr}, {2, from_terminal}, {2, sigreturn}, {3, done}},
         {key(0.5, SIGINT)},
         {"^C: SIGINT waited 1.50 s"},
         {0.5}},
        {"a second press while the first is pending makes no signal",
         {{0, exec}, {0, catch_intr}, {0.1, block_intr}, {2, unblock_intr}, {2, from_terminal}, {2, sigreturn},
          {3, from_terminal}, {3, sigreturn}, {4, done}},
         {key(0.5, SIGINT), key(1.0, SIGINT), key(3.0, SIGINT)},
         {"^C: SIGINT waited 1.50 s", "^C: SIGINT, at once"},
         {0.5, 3.0}},
        {"a delivery before the press, and one sent by kill, are no key's",
         {{0, exec}, {0, catch_intr}, {0.2, from_terminal}, {0.2, sigreturn}, {1, from_kill}, {1, sigreturn},
          {1.5, from_terminal}, {1.5, sigreturn}, {2, done}},
         {key(0.5, SIGINT)},
         {"^C: SIGINT waited 1 s"},
         {-1, -1, 0.5}},
        {"a key whose signal never came", {{0, exec}, {0.1, block_intr}, {2, done}}, {key(0.5, SIGINT)},
         {"^C: SIGINT never delivered"}, {}},
    };
    for (const auto& c : cases) {
        Timeline t = traced(c.trace);
        timeline::add_terminal(t, c.keys);
        ASSERT_EQ(t.tracks.at(0).name, "terminal") << c.what;
        std::vector<std::string> labels;
        for (const auto& s : spans(t, Kind::signal_key)) {
            labels.push_back(s.label);
            EXPECT_EQ(s.track, 0) << c.what;
        }
        EXPECT_EQ(labels, c.spans) << c.what;
        std::vector<double> raised;
        for (const auto& d : instants(t, Kind::signal, "SIGINT"))
            raised.push_back(d.raised_at < 0 ? -1 : d.raised_at / 1e6);
        EXPECT_EQ(raised, c.raised) << c.what;
    }
}

TEST(TerminalTrack, SaysWhichPressMadeNoSignalOfItsOwn)
{
    Timeline t = traced({{0, exec}, {0, catch_intr}, {0.1, block_intr}, {2, unblock_intr}, {2, from_terminal},
                         {2, sigreturn}, {3, done}});
    timeline::add_terminal(t, {key(0.5, SIGINT), key(1.0, SIGINT)});
    auto typed = instants(t, Kind::typed);
    ASSERT_EQ(typed.size(), 2u);
    EXPECT_EQ(typed[0].label, "typed ^C");
    EXPECT_EQ(typed[0].signal, "SIGINT");
    EXPECT_EQ(typed[1].label, "typed ^C: SIGINT already pending, so no signal of its own");
    EXPECT_EQ(typed[1].signal, "");
}

// strace stamps a call from when it began to print it but times it from when it let
// it run: on a busy machine the taking at a sigwaitinfo's end, its start and length,
// comes out before the press that ended the wait. Nothing else of the thread between
// them: the press's, taken at once. The thread's next call stamped before the press:
// no key's, and the press's signal never came, also where the keys of another signal
// pressed before it have their bars laid over already.
TEST(TerminalTrack, ATakingStampedJustBeforeItsPressIsThatPresss)
{
    const std::vector<std::pair<double, std::string>> trace = {
        {0, exec},
        {0, block_intr},
        {0.1, "rt_sigtimedwait([INT], {si_signo=SIGINT, si_code=SI_KERNEL}, NULL, 8) = 2 (SIGINT) <0.498800>"},
        {0.601, "rt_sigtimedwait([INT], NULL, {tv_sec=0, tv_nsec=20000000}, 8) = -1 EAGAIN (Resource temporarily "
                "unavailable) <0.020100>"},
        {1, done}};
    for (int quits : {0, 4})
        for (auto [pressed, label, raised] : {std::tuple{0.6, "^C: SIGINT, taken at once", 0.6},
                                              std::tuple{0.6015, "^C: SIGINT never delivered", -1.0}}) {
            Timeline t = traced(trace);
            std::vector<timeline::Typed> keys_typed;
            for (int q = 0; q < quits; ++q)
                keys_typed.push_back(key(0.2 + 0.1 * q, SIGQUIT));
            keys_typed.push_back(key(pressed, SIGINT));
            timeline::add_terminal(t, keys_typed);
            std::string text = timeline::as_text(t, "a");
            auto keys = spans(t, Kind::signal_key, "^C");
            auto taken = instants(t, Kind::taken, "takes SIGINT");
            std::string seen = "pressed at " + std::to_string(pressed) + " after " + std::to_string(quits) + " ^\\\n" + text;
            ASSERT_EQ(keys.size(), 1u) << seen;
            ASSERT_EQ(taken.size(), 1u) << seen;
            EXPECT_EQ(keys[0].label, label) << seen;
            EXPECT_EQ(taken[0].raised_at < 0 ? -1 : taken[0].raised_at / 1e6, raised) << seen;
            EXPECT_GE(keys[0].end, keys[0].start) << seen;
        }
}

TEST(TerminalTrack, KeysFileReadsBackWhatWasWritten)
{
    std::vector<timeline::Typed> keys = {{start + 12, "hello\n", 0}, key(1.5, SIGQUIT), {start + 9, "\"\\\x1b[A", 0}};
    std::vector<timeline::Typed> back;
    std::string why;
    ASSERT_TRUE(timeline::read_keys_file(timeline::keys_file(keys), back, why)) << why;
    ASSERT_EQ(back.size(), keys.size());
    for (size_t k = 0; k < keys.size(); ++k) {
        EXPECT_EQ(back[k].at, keys[k].at);
        EXPECT_EQ(back[k].bytes, keys[k].bytes);
        EXPECT_EQ(back[k].signal, keys[k].signal);
    }
    for (const char* bad : {"1.5 SIGINT \"x\"\n", "1798147430.000001 SIGNOPE \"x\"\n", "1798147430.000001 - x\n"})
        EXPECT_FALSE(timeline::read_keys_file(bad, back, why)) << bad;
}

}  // namespace

namespace {

// Delivered just after a call unblocked it, but pressed after that call began:
// never held, whatever the order of the lines suggests.
TEST(TerminalTrack, APressAfterTheUnblockingCallWasNeverHeld)
{
    const std::vector<std::pair<double, std::string>> trace = {
        {0, exec}, {0, catch_intr}, {0.1, block_intr}, {2, unblock_intr}, {2.000020, from_terminal},
        {2.000030, sigreturn}, {3, done}};
    for (auto [pressed, held_by] : {std::pair{1.0, "the main flow"}, std::pair{2.000010, ""}}) {
        Timeline t = traced(trace);
        timeline::add_terminal(t, {key(pressed, SIGINT)});
        auto delivered = instants(t, Kind::signal, "SIGINT");
        ASSERT_EQ(delivered.size(), 1u);
        EXPECT_EQ(delivered[0].held_by, held_by) << "pressed at " << pressed;
        EXPECT_EQ(delivered[0].label, *held_by ? "SIGINT, held till the main flow's sigprocmask let it in" : "SIGINT");
    }
}

}  // namespace

namespace {

// intmask's trace with the quit signal's delivery edited to 3 ms after the interrupt
// handler's rt_sigreturn, as strace shows it on a busy machine. Pressed during the
// handler, the signal was pending as it returned: held, however late ptrace showed
// it. With no press before the return it may have come later: not said held.
TEST(TerminalTrack, APressBeforeTheUnblockingCallSaysHeldHoweverLateTheDelivery)
{
    const std::string base = std::string(EXCERPTS_DIR) + "/intmask_late";
    const long long epoch = 1798147427400094;  // the excerpt's first stamp
    auto quit_key = [&](double at) { return timeline::Typed{epoch + static_cast<long long>(at * 1e6), "\x1c", SIGQUIT}; };
    const timeline::Typed intr_key{1798147427998950, "\x03", SIGINT};
    struct Case {
        const char* what;
        std::vector<timeline::Typed> keys;
        std::string held_by;
        std::string text;  // the delivery's line, after its time
    };
    const Case cases[] = {
        {"pressed inside the handler", {intr_key, quit_key(0.9)}, "the SIGINT handler",
         "SIGQUIT ended it by default, held till the SIGINT handler returned; its key was pressed 1.703 s before, "
         "at 0.900"},
        {"no press: when it was raised is unknown", {intr_key}, "", "SIGQUIT ended it by default"},
        {"pressed after the handler returned", {intr_key, quit_key(2.6005)}, "",
         "SIGQUIT ended it by default; its key was pressed 0.002 s before, at 2.600"},
    };
    for (const auto& c : cases) {
        Timeline t;
        std::string why;
        ASSERT_TRUE(timeline::read_strace(whole_file::read(base + ".strace"), t, why)) << why;
        timeline::add_terminal(t, c.keys);
        std::string text = timeline::as_text(t, "intmask");
        auto quit = instants(t, Kind::signal, "SIGQUIT");
        ASSERT_EQ(quit.size(), 1u) << c.what << "\n" << text;
        EXPECT_EQ(quit[0].held_by, c.held_by) << c.what << "\n" << text;
        EXPECT_NE(text.find("   2.603  " + c.text + "\n"), std::string::npos) << c.what << "\n" << text;
    }
}

}  // namespace
