// One story of a signal at a time (signal_stories), run live under the tracer, its
// true story said here and checked against the timeline from the JSON and the text:
// calls the kernel begins again, each signal's action where no handler runs, sends
// from a thread and to a child, an exec, real-time signals, and what a press of a
// signal key waits through.

#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "timeline_checks.h"
#include "traced_run.h"

using namespace timeline_checks;
using namespace traced_run;

namespace {

constexpr long long ms = 1000;

struct Story : Traced {
    explicit Story(const std::string& story) : Traced({harness::program_path("signal_stories"), story}) {}
    bool says(const std::string& text) const { return this->text.find(text) != std::string::npos; }
};

// The one instant of kind k labelled exactly so.
Instant only(const Timeline& t, Kind k, const std::string& label)
{
    std::vector<Instant> found;
    for (const auto& i : t.instants)
        if (i.kind == k && i.label == label)
            found.push_back(i);
    EXPECT_EQ(found.size(), 1u) << label;
    return found.empty() ? Instant{} : found[0];
}

// Each test tells its stories one at a time.
class SignalStories : public ::testing::Test {
protected:
    // A story begun, for the keys a test sends it before it finishes.
    Story& begin(const std::string& name) { return story_.emplace(name); }
    // A story run to its end with nothing sent.
    Story& told(const std::string& name)
    {
        begin(name).finish();
        return *story_;
    }

private:
    std::optional<Story> story_;
};

bool has_arrow(const Traced& traced, int from_track, long long from_at, int to_track, long long to_at)
{
    auto arrows = traced.arrows();
    return std::any_of(arrows.begin(), arrows.end(), [&](const auto& a) {
        return a.first == std::pair{from_track, from_at} && a.second == std::pair{to_track, to_at};
    });
}

}  // namespace

// A parent sleeps 300 ms while its child ends after 50 ms; the child's SIGCHLD, at
// its default action, runs no handler, so the kernel goes on with the sleep: the
// program sees it succeed after its whole 300 ms. One sleep, not cut short, the
// SIGCHLD inside it.
TEST_F(SignalStories, ASleepGoesOnThroughASignalAtItsDefaultAction)
{
    Story& story = told("sleep_through_sigchld");
    const Timeline& t = story.t;
    EXPECT_TRUE(story.shows("nanosleep 0"));
    auto sleeps = spans(t, Kind::sleep, "sleep 300 ms");
    ASSERT_EQ(sleeps.size(), 1u) << "drawn as one";
    EXPECT_FALSE(sleeps[0].cut_short);
    EXPECT_EQ(sleeps[0].cut_by, "");
    EXPECT_EQ(sleeps[0].restarted_after, "SIGCHLD");
    EXPECT_GE(sleeps[0].end - sleeps[0].start, 299 * ms);
    auto chld = instants(t, Kind::signal, "SIGCHLD");
    ASSERT_EQ(chld.size(), 1u);
    EXPECT_EQ(chld[0].action, "ignored by default");
    EXPECT_EQ(chld[0].label, "SIGCHLD ignored by default");
    EXPECT_TRUE(inside(chld[0], sleeps[0]));
    EXPECT_TRUE(story.says("sleep 300 ms: slept "));
    EXPECT_TRUE(story.says(", begun again after SIGCHLD"));
    EXPECT_FALSE(story.says("cut short")) << "nothing was";
    EXPECT_FALSE(story.says("SIGCHLD delivered"));
}

// A read of the terminal through a SIGUSR1 handler: installed with SA_RESTART, the
// kernel begins the read again and it returns the line typed after; without it,
// the program gets EINTR.
TEST_F(SignalStories, AReadGoesOnThroughAHandlerWithSaRestartAndIsCutShortWithout)
{
    {
        Story& story = begin("read_restarted");
        ASSERT_TRUE(story.run().wait_for([&] { return story.shows("usr1"); }, 10s)) << story.run().screen();
        story.run().send("hello\n");
        story.finish();
        const Timeline& t = story.t;
        EXPECT_TRUE(story.shows("read 6"));
        auto reads = spans(t, Kind::read);
        auto handlers = spans(t, Kind::handler, "SIGUSR1");
        auto lines = instants(t, Kind::key, "line 'hello'");
        ASSERT_EQ(reads.size(), 1u) << "one read, begun again";
        ASSERT_EQ(handlers.size(), 1u);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_FALSE(reads[0].cut_short);
        // The child's end may come while the read waits on, at its default action.
        EXPECT_TRUE(reads[0].restarted_after == "SIGUSR1" || reads[0].restarted_after == "SIGUSR1, SIGCHLD")
            << reads[0].restarted_after;
        EXPECT_TRUE(inside(handlers[0], reads[0]));
        EXPECT_EQ(lines[0].at, reads[0].end);
        EXPECT_TRUE(std::regex_search(story.text, std::regex("read: [0-9.]+ s, begun again after SIGUSR1")));
    }
    {
        Story& story = told("read_cut_short");
        const Timeline& t = story.t;
        EXPECT_TRUE(story.shows("read: Interrupted system call"));
        auto reads = spans(t, Kind::read);
        auto handlers = spans(t, Kind::handler, "SIGUSR1");
        ASSERT_EQ(reads.size(), 1u);
        ASSERT_EQ(handlers.size(), 1u);
        EXPECT_TRUE(reads[0].cut_short);
        EXPECT_EQ(reads[0].cut_by, "SIGUSR1");
        EXPECT_EQ(reads[0].restarted_after, "");
        EXPECT_LE(reads[0].end, handlers[0].start);
        EXPECT_TRUE(std::regex_search(story.text, std::regex("read: cut short after [0-9.]+ s by SIGUSR1")));
    }
}

// A write to standard output, a full pipe, through a SA_RESTART handler's SIGUSR1;
// the pipe emptied, the write goes through once: one write, the handler after it.
TEST_F(SignalStories, AWriteBegunAgainIsOneWrite)
{
    Story& story = told("write_through");
    const Timeline& t = story.t;
    EXPECT_TRUE(story.shows("wrote 8"));
    auto writes = instants(t, Kind::write, "write \"through");
    ASSERT_EQ(writes.size(), 1u) << "the terminal got it once";
    EXPECT_EQ(writes[0].text, "\"through\\n\"");
    auto handlers = spans(t, Kind::handler, "SIGUSR1");
    ASSERT_EQ(handlers.size(), 1u);
    EXPECT_LT(writes[0].at, handlers[0].start);
}

// With SIGPIPE ignored, a write to a pipe whose reader is gone fails with EPIPE, and
// the SIGPIPE it raised is ignored: it says so, and names the write.
TEST_F(SignalStories, AnIgnoredSigpipeNamesItsWrite)
{
    Story& story = told("ignored_sigpipe");
    const Timeline& t = story.t;
    EXPECT_TRUE(story.shows("write -1: Broken pipe"));
    Instant write = only(t, Kind::write, "write \"lost\\n\": failed, EPIPE");
    EXPECT_EQ(write.text, "") << "nothing shown";
    Instant pipe = only(t, Kind::signal, "SIGPIPE ignored");
    EXPECT_EQ(pipe.action, "ignored");
    EXPECT_EQ(pipe.raised_at, write.at);
    EXPECT_EQ(pipe.raised_on, write.track);
    EXPECT_EQ(pipe.raised_by, "raised by the main flow's write to 1 (no reader)");
    EXPECT_TRUE(spans(t, Kind::handler).empty());
    EXPECT_TRUE(story.says("SIGPIPE ignored; raised by the main flow's write to 1 (no reader) at "));
}

// A helper thread's pthread_kill of the main thread: sent by the helper thread,
// named as its track is, not by the receiver's id.
TEST_F(SignalStories, AThreadsPthreadKillIsSentByThatThread)
{
    Story& story = told("thread_kill");
    const Timeline& t = story.t;
    auto sends = instants(t, Kind::send, "sends SIGUSR2");
    auto usr2 = instants(t, Kind::signal, "SIGUSR2");
    ASSERT_EQ(sends.size(), 1u);
    ASSERT_EQ(usr2.size(), 1u);
    EXPECT_EQ(track(t, sends[0].track).name, "helper thread");
    EXPECT_EQ(track(t, usr2[0].track).name, "main flow");
    EXPECT_EQ(usr2[0].raised_by, "sent by the helper thread's tgkill");
    EXPECT_EQ(usr2[0].raised_on, sends[0].track);
    EXPECT_EQ(usr2[0].raised_at, sends[0].at);
    EXPECT_TRUE(has_arrow(story, sends[0].track, sends[0].at, usr2[0].track, usr2[0].at));
    EXPECT_TRUE(story.says("SIGUSR2 delivered"));
    EXPECT_TRUE(story.says("; sent by the helper thread's tgkill at "));
}

// A parent stops its child with SIGSTOP (its wait4 with WUNTRACED reports the stop,
// which reaps nothing), continues it with SIGCONT (reported too), ends it with
// SIGKILL, which shows no delivery, and reaps it. Each send joined to what it did,
// each SIGCHLD to what raised it; the child's pause one call till its end.
TEST_F(SignalStories, AChildStoppedContinuedAndKilledEachJoinedToItsSend)
{
    Story& story = told("stop_and_kill_child");
    const Timeline& t = story.t;
    EXPECT_TRUE(story.shows("child killed by 9"));
    ASSERT_EQ(t.processes.size(), 2u);
    long parent = t.processes[0].pid, child = t.processes[1].pid;
    int parent_flow = track_of(t, parent, 0), child_flow = track_of(t, child, 0);
    std::string c = std::to_string(child), p = std::to_string(parent);
    Instant stop_sent = only(t, Kind::send, "sends SIGSTOP to " + c);
    Instant cont_sent = only(t, Kind::send, "sends SIGCONT to " + c);
    Instant kill_sent = only(t, Kind::send, "sends SIGKILL to " + c);
    Instant stopped = only(t, Kind::signal, "SIGSTOP stopped it");
    EXPECT_EQ(stopped.track, child_flow);
    EXPECT_EQ(stopped.raised_at, stop_sent.at);
    EXPECT_EQ(stopped.raised_on, parent_flow);
    auto stops = spans(t, Kind::stop);
    ASSERT_EQ(stops.size(), 1u);
    Instant continued = only(t, Kind::signal, "SIGCONT continued it by default");
    EXPECT_EQ(continued.raised_at, cont_sent.at);
    // The end SIGKILL made, from its send.
    auto exits = instants(t, Kind::exit, "killed by SIGKILL");
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].track, child_flow);
    EXPECT_EQ(exits[0].raised_at, kill_sent.at);
    EXPECT_EQ(exits[0].raised_on, parent_flow);
    EXPECT_EQ(exits[0].raised_by, "sent by " + p + "'s kill");
    EXPECT_TRUE(has_arrow(story, parent_flow, kill_sent.at, child_flow, exits[0].at)) << "no arrow from the SIGKILL";
    EXPECT_TRUE(story.says(c + " signal_stories: killed by SIGKILL; sent by " + p + "'s kill at "));
    // The stop's SIGCHLD and the continuing's, and the end's.
    std::vector<std::string> raised;
    for (const auto& i : instants(t, Kind::signal, "SIGCHLD")) {
        EXPECT_EQ(i.raised_on, child_flow) << i.raised_by;
        EXPECT_LE(i.raised_at, i.at);
        raised.push_back(i.raised_by);
    }
    EXPECT_EQ(raised, (std::vector<std::string>{"raised by the stop of " + c, "raised by the continuing of " + c,
                                                "raised by the end of " + c}));
    EXPECT_EQ(instants(t, Kind::signal, "SIGCHLD").at(0).raised_at, stops[0].start);
    // The stop and the continuing reported, and only the end reaped.
    auto reaps = instants(t, Kind::reap);
    ASSERT_EQ(reaps.size(), 1u);
    EXPECT_EQ(reaps[0].label, "reaps " + c + " (killed by SIGKILL)");
    EXPECT_GE(reaps[0].at, exits[0].at);
    // The child's pause went on through the stop, to its end.
    auto pauses = spans(t, Kind::wait, "pause");
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_LE(pauses[0].end, exits[0].at);
    EXPECT_GE(pauses[0].end, exits[0].at - 5 * ms) << "its second part cut by the end";
    EXPECT_LT(pauses[0].start, stops[0].start);
    EXPECT_FALSE(pauses[0].cut_short);
}

// A child inherits a SIGUSR1 handler, SIGPIPE ignored and SIGUSR2 blocked, then runs
// another program: the handler is gone (SIGUSR1 ends it), SIGPIPE still ignored.
TEST_F(SignalStories, AnExecKeepsWhatIsIgnoredAndBlockedAndLosesItsHandlers)
{
    Story& story = told("exec");
    const Timeline& t = story.t;
    EXPECT_TRUE(story.shows("child killed by 10"));
    ASSERT_EQ(t.processes.size(), 2u);
    int child_flow = track_of(t, t.processes[1].pid, 0);
    // A sanitizer's own handlers (SIGSEGV, SIGBUS...) go back too.
    auto execs = instants(t, Kind::exec);
    ASSERT_EQ(execs.size(), 1u);
    const Instant& exec = execs[0];
    EXPECT_TRUE(std::regex_match(exec.label, std::regex("execve signal_stories: the (SIG[A-Z]+, )*SIGUSR1(, SIG[A-Z]+)* "
                                                        "handlers? back to (its|their) default actions?, SIGPIPE still "
                                                        "ignored, SIGUSR2 still blocked")))
        << exec.label;
    EXPECT_EQ(exec.track, child_flow);
    Instant pipe = only(t, Kind::signal, "SIGPIPE ignored");
    EXPECT_EQ(pipe.track, child_flow);
    EXPECT_GT(pipe.at, exec.at);
    Instant usr1 = only(t, Kind::signal, "SIGUSR1 ended it by default");
    EXPECT_EQ(usr1.track, child_flow);
    EXPECT_TRUE(spans(t, Kind::handler).empty()) << "its handler went with the exec";
    EXPECT_EQ(instants(t, Kind::exit, "killed by SIGUSR1").size(), 1u);
    EXPECT_TRUE(story.labelled(exec.label)) << all(story.labels);
}

// SIGRTMIN, SIGRTMIN+1 and SIGRTMAX, by the names the program wrote.
TEST_F(SignalStories, RealTimeSignalsByTheirNames)
{
    Story& story = told("real_time");
    const Timeline& t = story.t;
    for (const char* name : {"SIGRTMIN", "SIGRTMIN+1", "SIGRTMAX"}) {
        only(t, Kind::signal, name);
        only(t, Kind::send, std::string("sends ") + name);
        EXPECT_EQ(spans(t, Kind::handler, name).size(), std::string(name) == "SIGRTMIN" ? 2u : 1u) << name;
    }
    EXPECT_FALSE(story.says("SIGRT_"));
}

// SIGALRM raised and sent with kill are no ticks of a timer; the timer's one is.
TEST_F(SignalStories, SigalrmRaisedOrSentIsNoTick)
{
    Story& story = told("alarm_not_ticks");
    const Timeline& t = story.t;
    auto sent = instants(t, Kind::signal, "SIGALRM");
    auto ticks = instants(t, Kind::tick);
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(sent[0].raised_by, "raised by the main flow's tgkill");
    EXPECT_EQ(sent[1].raised_by, "raised by the main flow's kill");
    EXPECT_EQ(ticks[0].label, "SIGALRM (timer)");
    EXPECT_EQ(ticks[0].raised_by, "");
    EXPECT_GE(ticks[0].at - sent[1].at, 49 * ms);
    std::string text = story.text;
    size_t said = 0;
    for (size_t at = text.find("SIGALRM delivered (timer)"); at != std::string::npos; at = text.find("SIGALRM delivered (timer)", at + 1))
        ++said;
    EXPECT_EQ(said, 1u);
}

// SIGUSR1 sent twice while blocked makes one delivery as it is let in, joined to the
// first send; sent again later, its delivery is that send's.
TEST_F(SignalStories, EachDeliveryIsJoinedToItsOwnSend)
{
    Story& story = told("twice_while_blocked");
    const Timeline& t = story.t;
    auto sends = instants(t, Kind::send, "sends SIGUSR1");
    auto usr1 = instants(t, Kind::signal, "SIGUSR1");
    ASSERT_EQ(sends.size(), 3u);
    ASSERT_EQ(usr1.size(), 2u) << "sent twice while blocked: one signal";
    EXPECT_EQ(usr1[0].raised_at, sends[0].at);
    EXPECT_EQ(usr1[0].held_by, "the main flow");
    EXPECT_EQ(usr1[1].raised_at, sends[2].at) << "the later delivery is the later send's";
    EXPECT_EQ(usr1[1].held_by, "");
    EXPECT_TRUE(has_arrow(story, sends[2].track, sends[2].at, usr1[1].track, usr1[1].at));
    EXPECT_FALSE(has_arrow(story, sends[1].track, sends[1].at, usr1[1].track, usr1[1].at));
}

// SIGHUP ignored and SIGUSR1 caught, both pending, let in by one sigsuspend: the
// kernel ignores SIGHUP and goes on; SIGUSR1's handler is what cut the wait short.
TEST_F(SignalStories, AWaitCutShortByTheSignalWhoseHandlerRan)
{
    Story& story = told("two_deliveries");
    const Timeline& t = story.t;
    EXPECT_TRUE(story.shows("sigsuspend -1: Interrupted system call"));
    auto waits = spans(t, Kind::wait, "sigsuspend");
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_TRUE(waits[0].cut_short);
    EXPECT_EQ(waits[0].cut_by, "SIGUSR1");
    Instant hup = only(t, Kind::signal, "SIGHUP ignored, held till the main flow's sigsuspend let it in");
    EXPECT_EQ(hup.action, "ignored");
    EXPECT_EQ(instants(t, Kind::signal, "SIGUSR1").size(), 1u);
    EXPECT_TRUE(story.says("sigsuspend: cut short after "));
    EXPECT_TRUE(story.says(" by SIGUSR1"));
}

// A SIGINT handler whose mask holds SIGQUIT raises it, then leaves by siglongjmp,
// whose mask lets SIGQUIT in: held by the handler, let in by the jump.
TEST_F(SignalStories, ASignalAHandlerHeldIsLetInByItsSiglongjmp)
{
    Story& story = told("jump_lets_in");
    const Timeline& t = story.t;
    auto intr = spans(t, Kind::handler, "SIGINT");
    ASSERT_EQ(intr.size(), 1u);
    EXPECT_EQ(intr[0].left_by, "siglongjmp");
    Instant quit = only(t, Kind::signal, "SIGQUIT, held till the siglongjmp out of the SIGINT handler let it in");
    EXPECT_EQ(quit.held_by, "the SIGINT handler");
    EXPECT_EQ(quit.let_in_by, "siglongjmp");
    EXPECT_GE(quit.at, intr[0].end);
    auto quits = spans(t, Kind::handler, "SIGQUIT");
    ASSERT_EQ(quits.size(), 1u);
    EXPECT_EQ(track(t, quits[0].track).name, "handler") << "not inside the handler it left";
}

// Six handler runs 20 ms apart, each writing its own line: each a step of its own in
// the picture, never two runs' writes as one.
TEST_F(SignalStories, HandlerRunsCloseTogetherAreStepsOfTheirOwn)
{
    Story& story = told("close_ticks");
    EXPECT_EQ(spans(story.t, Kind::handler, "SIGALRM").size(), 6u);
    std::vector<std::string> steps;
    for (const auto& l : story.labels)
        if (l.starts_with("'tick"))
            steps.push_back(l);
    ASSERT_FALSE(steps.empty()) << all(story.labels);
    for (const auto& s : steps)
        EXPECT_TRUE(std::regex_match(s, std::regex("'tick [1-6]'"))) << s << ": two handler runs as one step";
}

// SIGINT blocked, a 50 ms timer ticking: the interrupt key, then the quit key, whose
// handler runs at once; ticks; then the program lets SIGINT in. The interrupt key's
// bar runs from its press to its own signal's delivery, through the quit key's and
// the ticks.
TEST_F(SignalStories, OtherSignalsBetweenAKeysPressAndItsDelivery)
{
    Story& story = begin("keys_between");
    ASSERT_TRUE(story.run().wait_for(
        [&] { return story.shows("ready") && harness::current_syscall(story.program()) == SYS_rt_sigsuspend; }, 10s))
        << story.run().screen();
    story.run().interrupt_key();
    story.run().quit_key();
    story.finish(128 + SIGINT);
    const Timeline& t = story.t;
    auto intr_key = spans(t, Kind::signal_key, "^C: SIGINT");
    auto quit_key = spans(t, Kind::signal_key, "^\\: SIGQUIT");
    ASSERT_EQ(intr_key.size(), 1u);
    ASSERT_EQ(quit_key.size(), 1u);
    Instant intr = only(t, Kind::signal, "SIGINT ended it by default, held till the main flow's sigprocmask let it in");
    auto quits = instants(t, Kind::signal, "SIGQUIT");
    ASSERT_EQ(quits.size(), 1u);
    EXPECT_EQ(intr_key[0].end, intr.at) << "the bar ends at its own signal's delivery";
    EXPECT_EQ(quit_key[0].end, quits[0].at);
    EXPECT_LT(intr_key[0].start, quits[0].at);
    EXPECT_LT(quits[0].at, intr.at);
    auto ticks = instants(t, Kind::tick);
    EXPECT_GE(std::count_if(ticks.begin(), ticks.end(), [&](const Instant& k) { return inside(k, intr_key[0]); }), 3)
        << "the ticks between";
    EXPECT_TRUE(std::regex_search(story.text, std::regex("\\^C pressed: SIGINT waited [0-9.]+ s, delivered at ")));
    EXPECT_EQ(intr.raised_by, "its key");
}
