// The trace reader on excerpts of real strace output (strace -f -q -ttt -T, the
// tracer's own options), cut short where the run repeats itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "timeline.h"
#include "timeline_checks.h"
#include "timeline_trace.h"

namespace {

using namespace timeline_checks;

Timeline excerpt(const std::string& name)
{
    std::string text = timeline::read_file(std::string(EXCERPTS_DIR) + "/" + name + ".strace");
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
// short; the read the interrupt cut, begun again after both return.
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
    ASSERT_EQ(reads.size(), 3u);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].text, "\"hi\\n\"");
    EXPECT_EQ(keys[0].at, reads[0].end);
    EXPECT_TRUE(reads[1].cut_short);
    EXPECT_LE(reads[1].end, intr.start);
    EXPECT_GE(reads[2].start, intr.end);
    EXPECT_EQ(keys[1].text, "\"quit\\n\"");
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
    const char* const at = "100 1798147430.100000 ";
    struct Case {
        std::string text;
        std::string why;
    };
    const Case cases[] = {
        {std::string(at) + "<... read resumed>\"-\", 1) = 1 <0.5>\n", "line 1: a resumed call that never started"},
        {std::string(at) + "rt_sigreturn({mask=[]}) = 0 <0.000010>\n", "line 1: rt_sigreturn outside any handler"},
        {"100 write(1, \"x\", 1) = 1\n", "line 1: no time stamp"},
        {std::string(at) + "pause()\n", "line 1: a call without its result"},
        {std::string(at) + "--- SIGNOPE {} ---\n", "line 1: an unknown signal"},
        {std::string(at) + "read(0, \"\", 1) = 0 <0.1>\n" + at + "write(1, \"x\", 1 <unfinished ...>\n" + at +
             "read(0,  <unfinished ...>\n",
         "line 3: two unfinished calls on one thread"},
    };
    for (const auto& c : cases) {
        Timeline t;
        std::string why;
        EXPECT_FALSE(timeline::read_strace(c.text, t, why)) << c.text;
        EXPECT_TRUE(why.starts_with(c.why)) << why;
    }
}

}  // namespace
