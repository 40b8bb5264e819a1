// The trace reader on excerpts of real strace output (strace -f -q -ttt -T, the
// tracer's own options), cut short where the run repeats itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "timeline.h"
#include "timeline_checks.h"
#include "whole_file.h"

namespace {

using namespace timeline_checks;

// A line's thread and time stamp, for traces written here.
const std::string at = "100 1798147430.100000 ";

// A trace the reader turns down, and how its reason begins.
struct TurnedDown {
    std::string text;
    std::string why;
};

void expect_turned_down(const std::vector<TurnedDown>& cases)
{
    for (const auto& c : cases) {
        Timeline t;
        std::string why;
        EXPECT_FALSE(timeline::read_strace(c.text, t, why)) << c.text;
        EXPECT_TRUE(why.starts_with(c.why)) << why;
    }
}

Timeline excerpt(const std::string& name)
{
    std::string text = whole_file::read(std::string(EXCERPTS_DIR) + "/" + name + ".strace");
    Timeline t;
    std::string why;
    EXPECT_FALSE(text.empty()) << name;
    EXPECT_TRUE(timeline::read_strace(text, t, why)) << why;
    return t;
}

// countoff: the timer armed, the main flow in pause, a tick's handler writing and
// returning, and the last tick's handler ending the program.
TEST(TraceReader, ReadsTimerPauseTickHandlerWriteAndEnd)
{
    Timeline t = excerpt("countoff");
    auto timer = instants(t, Kind::timer);
    ASSERT_EQ(timer.size(), 1u);
    EXPECT_EQ(timer[0].label, "timer every 500 ms");
    EXPECT_EQ(timer[0].interval, 500000);
    EXPECT_EQ(timer[0].value, 500000);
    EXPECT_EQ(track(t, timer[0].track).name, "main flow");

    auto pauses = spans(t, Kind::wait, "pause");
    auto ticks = instants(t, Kind::tick);
    auto handlers = spans(t, Kind::handler);
    ASSERT_EQ(pauses.size(), 3u);
    ASSERT_EQ(ticks.size(), 3u);
    ASSERT_EQ(handlers.size(), 3u);
    // The first pause lasted as long as strace timed it, and a tick cut it.
    EXPECT_EQ(pauses[0].end - pauses[0].start, 500077);
    EXPECT_TRUE(pauses[0].cut_short);
    for (size_t k = 0; k < ticks.size(); ++k) {
        EXPECT_EQ(track(t, ticks[k].track).name, "main flow");
        EXPECT_EQ(handlers[k].signal, "SIGALRM");
        EXPECT_EQ(track(t, handlers[k].track).name, "handler");
        EXPECT_EQ(handlers[k].start, ticks[k].at);
        EXPECT_GE(ticks[k].at, pauses[k].end);
    }
    // Each tick's write on the handler's track inside its run; the first handler
    // ends at its rt_sigreturn, before the next pause.
    auto writes = instants(t, Kind::write);
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0].text, "\"10 ..\"");
    EXPECT_TRUE(inside(writes[0], handlers[0]));
    EXPECT_EQ(track(t, writes[0].track).name, "handler");
    EXPECT_LE(handlers[0].end, pauses[1].start);
    EXPECT_TRUE(inside(writes[3], handlers[2]));
    // The last handler never returns: the program ends inside it.
    auto end = instants(t, Kind::exit);
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].label, "exited with 0");
    EXPECT_EQ(handlers[2].end, end[0].at);
    EXPECT_EQ(t.end, end[0].at);
}

// typeback: the quit handler inside the interrupt handler's sleep, which it cuts
// short (no SA_RESTART for a sleep: the handler saw EINTR); the read the interrupt
// interrupted, begun again by the kernel after both return (SA_RESTART): one read.
TEST(TraceReader, ReadsAHandlerInsideAHandlerAndASleepCutShort)
{
    Timeline t = excerpt("typeback");
    Span intr, quit;
    expect_quit_handler_inside_interrupt_handler(t, intr, quit);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(track(t, quit.track).name, "handler in a handler");
    EXPECT_TRUE(inside(quit, intr));
    EXPECT_LT(quit.end, intr.end);
    // The quit signal arrived on the interrupt handler's track, not held.
    auto delivered = instants(t, Kind::signal, "SIGQUIT");
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].track, intr.track);
    EXPECT_EQ(delivered[0].held_by, "");

    auto sleeps = spans(t, Kind::sleep);
    ASSERT_EQ(sleeps.size(), 2u);
    EXPECT_EQ(sleeps[0].asked, 2000000);
    EXPECT_TRUE(sleeps[0].cut_short);
    EXPECT_EQ(sleeps[0].end - sleeps[0].start, 501619);
    EXPECT_EQ(sleeps[0].label, "sleep 2 s, cut short at 502 ms");
    EXPECT_TRUE(inside(sleeps[0], intr));
    EXPECT_EQ(sleeps[1].asked, 3000000);
    EXPECT_FALSE(sleeps[1].cut_short);
    EXPECT_EQ(sleeps[1].label, "sleep 3 s");
    EXPECT_TRUE(inside(sleeps[1], quit));

    auto reads = spans(t, Kind::read);
    auto keys = instants(t, Kind::key);
    ASSERT_EQ(reads.size(), 2u);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].text, "\"hi\\n\"");
    EXPECT_EQ(keys[0].at, reads[0].end);
    EXPECT_FALSE(reads[1].cut_short);
    EXPECT_EQ(reads[1].cut_by, "");
    EXPECT_EQ(reads[1].restarted_after, "SIGINT");
    EXPECT_TRUE(inside(intr, reads[1])) << "the handler ran inside the one read";
    EXPECT_EQ(keys[1].text, "\"quit\\n\"");
    EXPECT_EQ(keys[1].at, reads[1].end);
    for (const auto& r : reads)
        EXPECT_EQ(track(t, r.track).name, "main flow");
}

// intmask: the quit signal held by the interrupt handler's mask.
TEST(TraceReader, ReadsASignalHeldAndThenDelivered)
{
    Timeline t = excerpt("intmask");
    expect_held_till_interrupt_handler_returned(t, "SIGQUIT", 0);
    EXPECT_TRUE(spans(t, Kind::handler, "SIGQUIT").empty()) << "the quit signal has no handler";
    auto sleeps = spans(t, Kind::sleep);
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_FALSE(sleeps[0].cut_short);
    // The interrupt was not held: it came while the main flow read.
    EXPECT_EQ(instants(t, Kind::signal, "SIGINT").at(0).held_by, "");
}

// intmask: the interrupt pressed again while its handler runs, held by the
// handler's own delivery (a handler blocks its signal unless told otherwise,
// whatever its mask says); the handler, reset at its first run, runs once.
TEST(TraceReader, ReadsASecondInterruptHeldByItsOwnHandler)
{
    Timeline t = excerpt("intmask_interrupt_twice");
    expect_held_till_interrupt_handler_returned(t, "SIGINT", 1);
    EXPECT_EQ(instants(t, Kind::signal, "SIGINT").at(0).held_by, "");
}

// marquee_queued: the helper thread's read and the main flow's wait, each split
// by strace around the other thread's lines; the read's completion signal.
TEST(TraceReader, JoinsCallsStraceSplitAcrossThreads)
{
    Timeline t = excerpt("marquee_queued");
    ASSERT_EQ(t.tracks.size(), 3u);
    EXPECT_EQ(t.tracks[0].name, "main flow");
    EXPECT_EQ(t.tracks[1].name, "handler");
    EXPECT_EQ(t.tracks[2].name, "helper thread");

    auto reads = spans(t, Kind::read);
    auto keys = instants(t, Kind::key);
    ASSERT_EQ(reads.size(), 3u);
    ASSERT_EQ(keys.size(), 2u);
    for (const auto& r : reads)
        EXPECT_EQ(r.track, 2);
    // "read(0, <unfinished ...>" to "<... read resumed>"-", 1) = 1 <0.502359>".
    EXPECT_EQ(reads[0].end - reads[0].start, 502359);
    EXPECT_EQ(keys[0].text, "\"-\"");
    EXPECT_EQ(keys[0].at, reads[0].end);
    EXPECT_EQ(keys[1].text, "\"Q\"");
    // The last read, cut by the program's end, read nothing.
    EXPECT_GT(reads[2].start, keys[1].at);

    auto sends = instants(t, Kind::send);
    auto io = spans(t, Kind::handler, "SIGIO");
    auto io_delivered = instants(t, Kind::signal, "SIGIO");
    ASSERT_EQ(sends.size(), 2u);
    ASSERT_EQ(io.size(), 2u);
    ASSERT_EQ(io_delivered.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(sends[k].track, 2);
        EXPECT_EQ(sends[k].label, "sends SIGIO");
        EXPECT_LT(keys[k].at, sends[k].at);
        EXPECT_LT(sends[k].at, io[k].start);
        EXPECT_EQ(io_delivered[k].label, "SIGIO (the read completed)");
        EXPECT_EQ(io[k].track, 1);
    }
    // The wait strace split around the helper's lines: from its start to its result.
    auto waits = spans(t, Kind::wait, "ppoll");
    auto cut = std::find_if(waits.rbegin(), waits.rend(), [&](const Span& w) { return w.end <= io_delivered[0].at; });
    ASSERT_NE(cut, waits.rend()) << "no ppoll before the first SIGIO";
    EXPECT_EQ(cut->end - cut->start, 101473);
    EXPECT_TRUE(cut->cut_short);

    auto timer = instants(t, Kind::timer);
    ASSERT_EQ(timer.size(), 3u);
    EXPECT_EQ(timer[1].label, "timer every 190 ms");
    EXPECT_TRUE(inside(timer[1], io[0]));
    EXPECT_EQ(timer[2].label, "timer off");
}

TEST(TraceReader, TurnsDownWhatItCannotRead)
{
    expect_turned_down({
        {at + "<... read resumed>\"-\", 1) = 1 <0.5>\n", "line 1: a resumed call that never started"},
        {at + "rt_sigreturn({mask=[]}) = 0 <0.000010>\n", "line 1: rt_sigreturn outside any handler"},
        {"100 write(1, \"x\", 1) = 1\n", "line 1: no time stamp"},
        {at + "pause()\n", "line 1: a call without its result"},
        {at + "--- SIGNOPE {} ---\n", "line 1: an unknown signal"},
        {at + "read(0, \"\", 1) = 0 <0.1>\n" + at + "write(1, \"x\", 1 <unfinished ...>\n" + at +
             "read(0,  <unfinished ...>\n",
         "line 3: two unfinished calls on one thread"},
    });
}

// A label cut short counts characters, not bytes ("×" is one), and says where it
// was cut; a write's label holds the first 40 characters of what strace showed.
TEST(TraceReader, ShortensLabelsByCharacters)
{
    struct Case {
        std::string text;
        size_t most;
        std::string want;
    };
    const Case cases[] = {
        {"abcdef", 6, "abcdef"},
        {"abcdefg", 6, "abcdef..."},
        {"10 × '-'", 8, "10 × '-'"},
        {"10 × '-' again", 8, "10 × '-'..."},
        {"", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timeline::shortened(c.text, c.most), c.want) << c.text;

    std::string shown(50, 'x');
    Timeline t;
    std::string why;
    ASSERT_TRUE(timeline::read_strace("100 1798147430.100000 write(1, \"" + shown + "\", 50) = 50 <0.000010>\n", t, why))
        << why;
    auto writes = instants(t, Kind::write);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].label, "write \"" + shown.substr(0, 39) + "...");
    EXPECT_EQ(writes[0].text, "\"" + shown + "\"");
}

}  // namespace

namespace {

using namespace timeline_checks;

// two_handlers (the tests' own program): SIGINT's handler installed with
// SA_NODEFER runs again inside itself and cuts its own sleep short.
TEST(TraceReader, ReadsAHandlerThatRunsInsideItself)
{
    Timeline t = excerpt("two_handlers");
    auto intr = spans(t, Kind::handler, "SIGINT");
    ASSERT_EQ(intr.size(), 4u);
    EXPECT_EQ(track(t, intr[0].track).name, "handler");
    EXPECT_EQ(track(t, intr[1].track).name, "handler in a handler");
    EXPECT_TRUE(inside(intr[1], intr[0]));
    // The second delivery on the first handler's own track, not held.
    auto delivered = instants(t, Kind::signal, "SIGINT");
    ASSERT_EQ(delivered.size(), 4u);
    EXPECT_EQ(delivered[1].track, intr[0].track);
    EXPECT_EQ(delivered[1].held_by, "");
    auto sleeps = spans(t, Kind::sleep);
    ASSERT_GE(sleeps.size(), 2u);
    EXPECT_TRUE(sleeps[0].cut_short);
    EXPECT_EQ(sleeps[0].cut_by, "SIGINT");
    EXPECT_TRUE(inside(sleeps[0], intr[0]));
    EXPECT_FALSE(sleeps[1].cut_short);
    EXPECT_TRUE(inside(sleeps[1], intr[1]));
}

// two_handlers: an interrupt held by the quit handler's mask, then one held by
// the main flow (sigprocmask SIG_BLOCK) and let in at its SIG_UNBLOCK.
TEST(TraceReader, ReadsSignalsHeldByAHandlersMaskAndByTheMainFlow)
{
    Timeline t = excerpt("two_handlers");
    auto quit = spans(t, Kind::handler, "SIGQUIT");
    auto delivered = instants(t, Kind::signal, "SIGINT");
    ASSERT_EQ(quit.size(), 1u);
    ASSERT_EQ(delivered.size(), 4u);
    EXPECT_EQ(delivered[2].label, "SIGINT, held till the SIGQUIT handler returned");
    EXPECT_GE(delivered[2].at, quit[0].end);
    EXPECT_EQ(delivered[3].label, "SIGINT, held till the main flow's sigprocmask let it in");
    EXPECT_EQ(delivered[3].held_by, "the main flow");
    EXPECT_EQ(track(t, delivered[3].track).name, "main flow");
    // Neither of the first two was held.
    EXPECT_EQ(delivered[0].held_by, "");
    EXPECT_EQ(delivered[1].held_by, "");
}

// What the reader follows of a mask, case by case: a trace it reads, and what it
// makes of the signal the last line delivers.
TEST(TraceReader, FollowsTheMaskThroughWhatALearnersProgramMayDo)
{
    const std::string intr = at + "--- SIGINT {si_signo=SIGINT, si_code=SI_KERNEL} ---\n";
    const std::string exec = at + "execve(\"./a\", [\"./a\"], 0x1 /* 1 var */) = 0 <0.000100>\n";
    const std::string catch_intr =
        at + "rt_sigaction(SIGINT, {sa_handler=0x1, sa_mask=[], sa_flags=SA_RESTORER}, NULL, 8) = 0 <0.000010>\n";
    struct Case {
        const char* what;
        std::string text;
        std::string held_by;  // of the last delivery
        int handlers;
    };
    const Case cases[] = {
        {"blocked, then unblocked", at + "rt_sigprocmask(SIG_BLOCK, [INT], NULL, 8) = 0 <0.000010>\n" + at +
                                        "rt_sigprocmask(SIG_UNBLOCK, [INT], NULL, 8) = 0 <0.000010>\n" + intr,
         "the main flow", 0},
        {"blocked, then the mask set without it", at + "rt_sigprocmask(SIG_BLOCK, [INT QUIT], NULL, 8) = 0 <0.000010>\n" +
                                                      at + "rt_sigprocmask(SIG_SETMASK, [QUIT], NULL, 8) = 0 <0.000010>\n" + intr,
         "the main flow", 0},
        // strace shows a delivery late on a busy machine: a send before the unblock
        // says it was pending; with nothing to say when it was raised, it may have come later.
        {"sent while blocked, shown 3 ms after the unblock",
         at + "rt_sigprocmask(SIG_BLOCK, [INT], NULL, 8) = 0 <0.000010>\n" + at + "kill(100, SIGINT) = 0 <0.000010>\n" +
             at + "rt_sigprocmask(SIG_UNBLOCK, [INT], NULL, 8) = 0 <0.000010>\n" +
             "100 1798147430.103010 --- SIGINT {si_signo=SIGINT, si_code=SI_USER, si_pid=100, si_uid=0} ---\n",
         "the main flow", 0},
        {"sent while blocked, let in by a sigsuspend strace timed at 3 ms",
         catch_intr + at + "rt_sigprocmask(SIG_BLOCK, [INT], NULL, 8) = 0 <0.000010>\n" + at +
             "kill(100, SIGINT) = 0 <0.000010>\n" + at +
             "rt_sigsuspend([], 8) = ? ERESTARTNOHAND (To be restarted if no handler) <0.003000>\n" +
             "100 1798147430.103010 --- SIGINT {si_signo=SIGINT, si_code=SI_USER, si_pid=100, si_uid=0} ---\n",
         "the main flow", 1},
        {"shown 3 ms after the unblock, raised where strace cannot see",
         at + "rt_sigprocmask(SIG_BLOCK, [INT], NULL, 8) = 0 <0.000010>\n" + at +
             "rt_sigprocmask(SIG_UNBLOCK, [INT], NULL, 8) = 0 <0.000010>\n" +
             "100 1798147430.103010 --- SIGINT {si_signo=SIGINT, si_code=SI_KERNEL} ---\n",
         "", 0},
        {"a failed block holds nothing",
         at + "rt_sigprocmask(SIG_BLOCK, [INT], NULL, 8) = -1 EFAULT (Bad address) <0.000010>\n" + intr, "", 0},
        {"let in by sigsuspend's own mask", catch_intr + at + "rt_sigprocmask(SIG_BLOCK, [INT], NULL, 8) = 0 <0.000010>\n" +
                                                at + "rt_sigsuspend([], 8) = ? ERESTARTNOHAND (To be restarted if no handler) <0.500000>\n" + intr,
         "", 1},
        {"let in by ppoll's own mask", at + "rt_sigprocmask(SIG_BLOCK, [INT], NULL, 8) = 0 <0.000010>\n" + at +
                                           "ppoll([{fd=0, events=POLLIN}], 1, NULL, [], 8) = ? ERESTARTNOHAND (To be restarted if no handler) <0.5>\n" + intr,
         "", 0},
        {"a handler reset by a new program", exec + catch_intr + exec + intr, "", 0},
        {"a thread of its own", at + "clone3({flags=CLONE_VM|CLONE_FS|CLONE_FILES|CLONE_SIGHAND|CLONE_THREAD|CLONE_SYSVSEM, "
                                     "exit_signal=0, stack=0x1, stack_size=0x1}, 88) = 101 <0.000050>\n" + intr,
         "", 0},
        // A child made by fork starts with its parent's mask and its handlers.
        {"a child inherits the mask and the handlers",
         catch_intr + at + "rt_sigprocmask(SIG_BLOCK, [INT], NULL, 8) = 0 <0.000010>\n" + at +
             "clone(child_stack=NULL, flags=CLONE_CHILD_CLEARTID|CLONE_CHILD_SETTID|SIGCHLD, child_tidptr=0x1) = 101 <0.000050>\n" +
             "101 1798147430.200000 rt_sigprocmask(SIG_UNBLOCK, [INT], NULL, 8) = 0 <0.000010>\n" +
             "101 1798147430.200020 --- SIGINT {si_signo=SIGINT, si_code=SI_KERNEL} ---\n",
         "the main flow", 1},
    };
    for (const auto& c : cases) {
        Timeline t;
        std::string why;
        ASSERT_TRUE(timeline::read_strace(c.text, t, why)) << c.what << ": " << why;
        auto delivered = instants(t, Kind::signal, "SIGINT");
        ASSERT_FALSE(delivered.empty()) << c.what;
        EXPECT_EQ(delivered.back().held_by, c.held_by) << c.what;
        EXPECT_EQ(spans(t, Kind::handler).size(), static_cast<size_t>(c.handlers)) << c.what;
    }
}

// Where the reader's picture would be wrong it reads nothing: a delivery the mask
// it followed says cannot be (a call it misread, or one it does not follow).
TEST(TraceReader, TurnsDownARunItCannotDrawRightly)
{
    expect_turned_down({
        {at + "rt_sigprocmask(SIG_BLOCK, [INT], NULL, 8) = 0 <0.00001>\n" + at +
             "--- SIGINT {si_signo=SIGINT, si_code=SI_KERNEL} ---\n",
         "line 2: SIGINT delivered while the signal mask the reader followed blocks it"},
        // A handler's own signal stays blocked while it runs, unless SA_NODEFER.
        {at + "rt_sigaction(SIGINT, {sa_handler=0x1, sa_mask=[], sa_flags=SA_RESTORER}, NULL, 8) = 0 <0.00001>\n" + at +
             "--- SIGINT {si_signo=SIGINT, si_code=SI_KERNEL} ---\n" + at +
             "--- SIGINT {si_signo=SIGINT, si_code=SI_KERNEL} ---\n",
         "line 3: SIGINT delivered while the signal mask the reader followed blocks it"},
    });
}

// A job-control stop, and the suspend key's signal before it.
TEST(TraceReader, ReadsAStopByTheSuspendKey)
{
    Timeline t;
    std::string why;
    ASSERT_TRUE(timeline::read_strace(at + "--- SIGTSTP {si_signo=SIGTSTP, si_code=SI_KERNEL} ---\n" + at +
                                          "--- stopped by SIGTSTP ---\n" + at + "--- SIGCONT {si_signo=SIGCONT, si_code=SI_USER, si_pid=1, si_uid=0} ---\n",
                                      t, why))
        << why;
    auto stops = spans(t, Kind::stop);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].label, "stopped by SIGTSTP");
    EXPECT_EQ(instants(t, Kind::signal, "SIGTSTP").at(0).code, "SI_KERNEL");
    EXPECT_EQ(instants(t, Kind::signal, "SIGCONT").at(0).code, "SI_USER");
}

// ballbox stopped by the suspend key: its SIGTSTP handler gives the terminal back,
// raises SIGTSTP with tgkill and lets it in with its own sigprocmask, so the stop
// comes inside the handler; continued a second later, its SIGCONT (sent from
// outside the trace) is let in by the handler's next sigprocmask, and the handler
// returns. What let each in is that sigprocmask, not the handler's return.
TEST(TraceReader, ReadsAStopInsideTheSuspendKeysHandler)
{
    Timeline t = excerpt("ballbox_stop");
    auto handler = spans(t, Kind::handler, "SIGTSTP");
    auto tstp = instants(t, Kind::signal, "SIGTSTP");
    auto sends = instants(t, Kind::send, "sends SIGTSTP");
    auto stops = spans(t, Kind::stop);
    auto cont = instants(t, Kind::signal, "SIGCONT");
    ASSERT_EQ(handler.size(), 1u);
    ASSERT_EQ(tstp.size(), 2u);
    ASSERT_EQ(sends.size(), 1u);
    ASSERT_EQ(stops.size(), 1u);
    ASSERT_EQ(cont.size(), 1u);
    // The key's SIGTSTP runs the handler; the one it raises stops it, inside it.
    EXPECT_EQ(tstp[0].held_by, "");
    EXPECT_EQ(tstp[1].track, handler[0].track);
    EXPECT_EQ(tstp[1].held_by, "the SIGTSTP handler");
    EXPECT_EQ(tstp[1].let_in_by, "sigprocmask");
    EXPECT_EQ(tstp[1].label, "SIGTSTP stopped it by default, held till the SIGTSTP handler's sigprocmask let it in");
    EXPECT_LT(tstp[1].at, handler[0].end);
    EXPECT_EQ(tstp[1].raised_at, sends[0].at);
    EXPECT_EQ(tstp[1].raised_by, "raised by the SIGTSTP handler's tgkill");
    // The stop: in the handler, a second long, over before the continue's delivery.
    EXPECT_EQ(stops[0].track, handler[0].track);
    EXPECT_TRUE(inside(stops[0], handler[0]));
    EXPECT_GE(stops[0].start, tstp[1].at);
    EXPECT_NEAR(static_cast<double>(stops[0].end - stops[0].start), 1006000, 2000);
    EXPECT_LE(stops[0].end, cont[0].at);
    EXPECT_EQ(cont[0].label, "SIGCONT continued it by default, held till the SIGTSTP handler's sigprocmask let it in");
    EXPECT_EQ(cont[0].raised_by, "sent by process 28993, outside the trace");
    // The tick the handler held comes as it returns.
    auto ticks = instants(t, Kind::tick);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks[0].label, "SIGALRM (timer), held till the SIGTSTP handler returned");
}

}  // namespace
