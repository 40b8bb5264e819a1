// What a learner's own programs do next, each in a small program of the tests' own
// run live under the tracer, and its timeline, its text and its picture checked
// against what the program did: a second process and the signals between the two,
// a shell script with a trap and a pipeline, signals taken without a delivery, the
// other timers, and a handler left by siglongjmp.

#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "fault_injection.h"
#include "plot_labels.h"
#include "plot_script.h"
#include "program_run.h"
#include "timeline.h"
#include "timeline_checks.h"
#include "timeline_trace.h"
#include "traced_run.h"
#include "whole_file.h"

using namespace std::chrono_literals;
using namespace timeline_checks;

namespace {

constexpr long long ms = 1000;
using namespace traced_run;

}  // namespace

// A parent sends its child SIGUSR1; the child's handler runs and it exits 3; the
// parent's SIGCHLD handler runs, and it reaps the child. Each process on tracks of
// its own, each signal joined by an arrow from what raised it.
TEST(LearnerPrograms, TwoProcessesEachWithItsTracksTheirSignalsJoined)
{
    Traced traced({harness::program_path("two_processes")});
    traced.finish();
    const Timeline& t = traced.t;
    ASSERT_EQ(t.processes.size(), 2u);
    long parent = t.processes[0].pid, child = t.processes[1].pid;
    std::string p = std::to_string(parent), c = std::to_string(child);
    EXPECT_EQ(t.processes[1].name, "two_processes");
    int parent_flow = track_of(t, parent, 0), child_flow = track_of(t, child, 0), child_handler = track_of(t, child, 1);
    ASSERT_GE(parent_flow, 0);
    ASSERT_GE(child_flow, 0);
    ASSERT_GE(child_handler, 0);
    EXPECT_EQ(track(t, parent_flow).name, p + " two_processes: main flow");
    EXPECT_EQ(track(t, child_handler).name, c + " two_processes: handler");
    EXPECT_LT(parent_flow, child_flow) << "the parent's tracks first";

    // The kill, and its delivery in the child, joined.
    auto sends = instants(t, Kind::send, "sends SIGUSR1 to " + c);
    auto usr1 = instants(t, Kind::signal, "SIGUSR1");
    ASSERT_EQ(sends.size(), 1u);
    ASSERT_EQ(usr1.size(), 1u);
    EXPECT_EQ(sends[0].track, parent_flow);
    EXPECT_EQ(usr1[0].track, child_flow);
    EXPECT_EQ(usr1[0].raised_by, "sent by " + p + "'s kill");
    EXPECT_EQ(usr1[0].raised_on, parent_flow);
    EXPECT_EQ(usr1[0].raised_at, sends[0].at);
    auto handlers = spans(t, Kind::handler, "SIGUSR1");
    ASSERT_EQ(handlers.size(), 1u);
    EXPECT_EQ(handlers[0].track, child_handler);

    // The child's end, the SIGCHLD it raised in the parent, and its reaping.
    auto exits = instants(t, Kind::exit);
    ASSERT_EQ(exits.size(), 2u);
    auto child_exit = std::find_if(exits.begin(), exits.end(), [&](const Instant& e) { return e.track == child_flow; });
    ASSERT_NE(child_exit, exits.end());
    EXPECT_EQ(child_exit->label, "exited with 3");
    auto chld = instants(t, Kind::signal, "SIGCHLD");
    ASSERT_EQ(chld.size(), 1u);
    EXPECT_EQ(chld[0].track, parent_flow);
    EXPECT_EQ(chld[0].raised_by, "raised by the end of " + c);
    EXPECT_EQ(chld[0].raised_on, child_flow);
    EXPECT_GE(chld[0].at, child_exit->at);
    auto reaps = instants(t, Kind::reap);
    ASSERT_EQ(reaps.size(), 1u);
    EXPECT_EQ(reaps[0].label, "reaps " + c + " (exited with 3)");
    EXPECT_EQ(reaps[0].track, parent_flow);
    EXPECT_GE(reaps[0].at, child_exit->at);

    // In the JSON, arrows from the kill to the delivery and from the end to the SIGCHLD.
    auto arrows = traced.arrows();
    auto has = [&](int from_track, long long from_at, int to_track, long long to_at) {
        return std::any_of(arrows.begin(), arrows.end(), [&](const auto& a) {
            return a.first == std::pair{from_track, from_at} && a.second == std::pair{to_track, to_at};
        });
    };
    std::string listed;
    for (const auto& a : arrows)
        listed += "  " + std::to_string(a.first.first) + "@" + std::to_string(a.first.second) + " -> " +
                  std::to_string(a.second.first) + "@" + std::to_string(a.second.second) + "\n";
    SCOPED_TRACE("the arrows:\n" + listed);
    EXPECT_TRUE(has(parent_flow, sends[0].at, child_flow, usr1[0].at)) << "no arrow from the kill to its delivery";
    EXPECT_TRUE(has(child_flow, child_exit->at, parent_flow, chld[0].at)) << "no arrow from the end to its SIGCHLD";
    // In the picture, arrows too, and every step labelled.
    EXPECT_GE(std::count(traced.script.begin(), traced.script.end(), '\n') , 1);
    size_t drawn_arrows = 0;
    for (size_t at = traced.script.find("set arrow from"); at != std::string::npos; at = traced.script.find("set arrow from", at + 1))
        ++drawn_arrows;
    EXPECT_EQ(drawn_arrows, 3u) << "the kill's, the end's to its SIGCHLD, and to its reaping";
    for (const std::string& l : {"sends SIGUSR1 to " + c, "reaps " + c + " (exited with 3)", std::string("exited with 3"),
                                 std::string("'child: SIGUSR1'")})
        EXPECT_TRUE(traced.labelled(l)) << l << " not among\n" << all(traced.labels);
    // And the text says whose each line is.
    // Sent before the child's sigsuspend began, it was held till that let it in; after, it came at once.
    EXPECT_TRUE(std::regex_search(traced.text, std::regex(c + " two_processes: SIGUSR1 delivered(, held till the main "
                                                              "flow's sigsuspend let it in)?; sent by " + p + "'s kill at ")));
    EXPECT_NE(traced.text.find(p + " two_processes: reaps " + c + " (exited with 3)"), std::string::npos);
}

// A shell script: a trap for SIGUSR1, a subshell that sends it to the script's
// shell, and a pipeline. Each process of it drawn, each reaped by the shell.
TEST(LearnerPrograms, AShellScriptWithATrapAndAPipeline)
{
    Traced traced({"/bin/sh", "-c", "trap 'echo trapped' USR1; (sleep 0.2; kill -USR1 $$) & wait; echo hi | cat"});
    traced.finish();
    const Timeline& t = traced.t;
    ASSERT_GE(t.processes.size(), 4u) << "the shell, its subshell, sleep, and the pipeline's";
    long shell = t.processes[0].pid;
    auto named = [&](const std::string& name) {
        return std::count_if(t.processes.begin(), t.processes.end(), [&](const timeline::Process& p) { return p.name == name; });
    };
    EXPECT_GE(named("sleep"), 1);
    EXPECT_GE(named("cat"), 1);
    // The subshell's kill, delivered to the shell, whose trap's handler runs and echoes.
    auto sends = instants(t, Kind::send, "sends SIGUSR1 to " + std::to_string(shell));
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_NE(track(t, sends[0].track).process, 0) << "sent from the subshell";
    auto usr1 = instants(t, Kind::signal, "SIGUSR1");
    ASSERT_EQ(usr1.size(), 1u);
    EXPECT_EQ(usr1[0].track, track_of(t, shell, 0));
    EXPECT_EQ(usr1[0].raised_on, sends[0].track);
    EXPECT_EQ(spans(t, Kind::handler, "SIGUSR1").size(), 1u);
    auto writes = instants(t, Kind::write);
    for (const char* shown : {"trapped", "hi"})
        EXPECT_TRUE(std::any_of(writes.begin(), writes.end(), [&](const Instant& w) {
            return timeline::visible_text(w.text) == shown;
        })) << shown;
    // Every child's end, and the shell reaping each.
    auto reaps = instants(t, Kind::reap);
    for (size_t k = 1; k < t.processes.size(); ++k) {
        std::string pid = std::to_string(t.processes[k].pid);
        bool ended = std::any_of(t.instants.begin(), t.instants.end(), [&](const Instant& i) {
            return i.kind == Kind::exit && track(t, i.track).process == static_cast<int>(k);
        });
        EXPECT_TRUE(ended) << pid << " has no end";
        bool reaped = std::any_of(reaps.begin(), reaps.end(), [&](const Instant& r) { return r.label.starts_with("reaps " + pid); });
        EXPECT_TRUE(reaped || t.processes[k].name == "sleep") << pid << " " << t.processes[k].name << " never reaped";
    }
}

// With SIGINT and SIGUSR1 blocked: SIGUSR1 raised and taken by sigwait, the
// interrupt key's SIGINT taken by sigwaitinfo, a sigtimedwait timed out, SIGUSR1
// raised and taken by sigtimedwait, and raised again and read from a signalfd.
// Each taking drawn, each from what raised it; no handler runs.
TEST(LearnerPrograms, SignalsTakenWithoutADelivery)
{
    Traced traced({harness::program_path("taking_signals")});
    // The key once the trace shows sigwaitinfo begun: pressed inside it.
    ASSERT_TRUE(traced.run().wait_for(
        [&] { return traced.shows("ready") && trace_ends_in(traced.trace(), "rt_sigtimedwait"); }, 10s))
        << traced.run().screen() << traced.trace();
    traced.run().interrupt_key();
    traced.finish();
    const Timeline& t = traced.t;
    auto taken = instants(t, Kind::taken);
    auto sends = instants(t, Kind::send, "sends SIGUSR1");
    ASSERT_EQ(taken.size(), 4u);
    ASSERT_EQ(sends.size(), 3u);
    EXPECT_EQ(taken[0].label, "takes SIGUSR1 (sigwait)");
    EXPECT_EQ(taken[0].raised_at, sends[0].at);
    EXPECT_EQ(taken[0].raised_by, "raised by the main flow's tgkill");
    EXPECT_EQ(taken[1].label, "takes SIGINT (sigwait)");
    EXPECT_EQ(taken[1].raised_by, "its key");
    // Its descriptor is whichever the system gave it.
    auto read_fd = spans(t, Kind::wait, "read signalfd ");
    ASSERT_EQ(read_fd.size(), 1u);
    const std::string signalfd = read_fd[0].label.substr(5);
    auto timed_out = spans(t, Kind::wait, "sigtimedwait, timed out");
    ASSERT_EQ(timed_out.size(), 1u);
    EXPECT_GE(timed_out[0].end - timed_out[0].start, 20 * ms);
    EXPECT_LT(timed_out[0].end, taken[2].at);
    EXPECT_EQ(taken[2].label, "takes SIGUSR1 (sigtimedwait)");
    EXPECT_EQ(taken[2].raised_at, sends[1].at);
    EXPECT_EQ(taken[3].label, "takes SIGUSR1 (" + signalfd + ")");
    EXPECT_EQ(taken[3].raised_at, sends[2].at);
    // The key's bar ends where its signal was taken (at its press, where strace
    // stamped the taking a little before it).
    auto keys = spans(t, Kind::signal_key, "^C: SIGINT");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_TRUE(keys[0].taken);
    EXPECT_EQ(keys[0].end, std::max(taken[1].at, keys[0].start));
    EXPECT_EQ(keys[0].label, "^C: SIGINT, taken at once");
    // The waits it took them in, and no delivery, no handler.
    EXPECT_EQ(spans(t, Kind::wait, "sigwait").size(), 2u);
    EXPECT_TRUE(instants(t, Kind::signal).empty());
    EXPECT_TRUE(spans(t, Kind::handler).empty());
    for (const std::string& l : {std::string("takes SIGUSR1 (sigwait)"), std::string("takes SIGINT (sigwait)"),
                                 std::string("takes SIGUSR1 (sigtimedwait)"), "takes SIGUSR1 (" + signalfd + ")"})
        EXPECT_TRUE(traced.labelled(l)) << l << " not among\n" << all(traced.labels);
    EXPECT_NE(traced.text.find("^C pressed: SIGINT taken at once"), std::string::npos);
    EXPECT_NE(traced.text.find("takes SIGUSR1 (sigwait); raised by the main flow's tgkill at "), std::string::npos);
}

// A POSIX timer's SIGUSR1 every 50 ms, the CPU-time timers' SIGVTALRM and SIGPROF,
// a timerfd's expiries read: each set, each tick of it, at its period or later.
TEST(LearnerPrograms, TheOtherTimersWithTheirSignalsAndReads)
{
    Traced traced({harness::program_path("other_timers")});
    traced.finish();
    const Timeline& t = traced.t;
    // The timerfd's descriptor is whichever the system gave it.
    auto read_fd = spans(t, Kind::wait, "read timerfd ");
    ASSERT_EQ(read_fd.size(), 3u);
    const std::string timerfd = read_fd[0].label.substr(5);
    std::vector<std::string> settings;
    for (const auto& i : instants(t, Kind::timer))
        settings.push_back(i.label);
    EXPECT_EQ(settings, (std::vector<std::string>{"timer 0 every 50 ms", "timer 0 off", "timer 0 deleted",
                                                   "virtual timer every 10 ms", "virtual timer off",
                                                   "profiling timer every 10 ms", "profiling timer off",
                                                   timerfd + " every 50 ms"}));
    // The n-th tick of a clock's timer falls due n periods after its setting: one
    // taken late brings the next closer to it, never earlier than its due time.
    // strace times a call from when it let it run, a little after the call's stamp,
    // so a timerfd read's end can come out that little early (26 µs seen under
    // load): 10 ms allowed, a quarter of a period still too early. The CPU-time
    // timers' periods are the program's own time: only their order.
    struct Ticks {
        const char* label;  // its start
        std::string set;    // its setting's label
        size_t count;
        long long period;
    };
    for (const auto& [label, set, count, period] :
         {Ticks{"SIGUSR1 (timer 0)", "timer 0 every 50 ms", 3, 50 * ms},
          Ticks{"SIGVTALRM (virtual timer)", "virtual timer every 10 ms", 2, 0},
          Ticks{"SIGPROF (profiling timer)", "profiling timer every 10 ms", 2, 0},
          Ticks{"timerfd", timerfd + " every 50 ms", 3, 50 * ms}}) {
        auto setting = instants(t, Kind::timer, set);
        ASSERT_EQ(setting.size(), 1u) << set;
        std::vector<Instant> ticks;
        for (const auto& i : instants(t, Kind::tick))
            if (i.label.starts_with(label))
                ticks.push_back(i);
        for (const auto& i : ticks) {
            if (std::string(label) == "timerfd") {
                EXPECT_EQ(i.label, timerfd + ": 1 expiry");
            }
        }
        ASSERT_EQ(ticks.size(), count) << label;
        for (size_t k = 0; k < ticks.size(); ++k) {
            EXPECT_GE(ticks[k].at - setting[0].at, static_cast<long long>(k + 1) * period - (period ? 10 * ms : 0))
                << label << " " << k;
            if (k > 0) {
                EXPECT_GT(ticks[k].at, ticks[k - 1].at) << label << " " << k;
            }
        }
    }
    // The CPU-time timers' ticks come 10 ms of the program's time apart, long after the
    // handler before returned: none was held.
    for (const auto& i : instants(t, Kind::tick))
        EXPECT_EQ(i.held_by, "") << i.label << " at " << i.at;
    // The timer's SIGUSR1 runs its handler, each in the main flow's sigsuspend.
    EXPECT_EQ(spans(t, Kind::handler, "SIGUSR1").size(), 3u);
    // Each timer's settings in one label, saying what it left.
    for (const std::string& l : {std::string("timer 0 50 ms → off (3 settings)"), std::string("virtual timer 10 ms → off (2 settings)"),
                                 std::string("profiling timer 10 ms → off (2 settings)"), timerfd + " every 50 ms"})
        EXPECT_TRUE(traced.labelled(l)) << l << " not among\n" << all(traced.labels);
}

// A handler that leaves by siglongjmp: it ends where its jump sets the mask back,
// so the next interrupt's handler is not drawn inside it.
TEST(LearnerPrograms, AHandlerLeftBySiglongjmpEndsAtTheJump)
{
    Traced traced({harness::program_path("jump_out")});
    auto reading = [&](int times) {
        return traced.run().wait_for(
            [&] { return traced.shows("ready", times) && harness::current_syscall(traced.program()) == SYS_read; }, 10s);
    };
    ASSERT_TRUE(reading(1)) << traced.run().screen();
    traced.run().interrupt_key();
    ASSERT_TRUE(reading(2)) << traced.run().screen();
    traced.run().interrupt_key();
    ASSERT_TRUE(reading(3)) << traced.run().screen();
    traced.run().send("quit\n");
    traced.finish();
    const Timeline& t = traced.t;
    auto handlers = spans(t, Kind::handler, "SIGINT");
    auto reads = spans(t, Kind::read);
    ASSERT_EQ(handlers.size(), 2u);
    for (const auto& h : handlers) {
        EXPECT_EQ(h.left_by, "siglongjmp");
        EXPECT_EQ(track(t, h.track).name, "handler") << "drawn inside the one before";
        EXPECT_LT(h.end - h.start, 100 * ms);
    }
    EXPECT_LT(handlers[0].end, handlers[1].start);
    // The second interrupt was not held: the jump set the mask back first.
    auto delivered = instants(t, Kind::signal, "SIGINT");
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1].held_by, "");
    EXPECT_TRUE(std::regex_search(traced.text, std::regex("SIGINT handler: [0-9.]+ s, left by siglongjmp at ")));
}
