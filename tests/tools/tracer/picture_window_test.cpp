// The picture of a long or dense run: a stretch of it drawn in detail, every one
// of its events and none beside; the whole run's rates over it, each kind's events
// counted once; and what it left out said, in numbers that add up. A short run is
// drawn whole, as before. And the tracer's --from and --to.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "plot_labels.h"
#include "picture_window.h"
#include "plot_script.h"
#include "program_run.h"
#include "timeline.h"
#include "tracer_runs.h"
#include "whole_file.h"

using namespace std::chrono_literals;

namespace {

using timeline::Instant;
using timeline::Kind;
using timeline::Span;
using timeline::Timeline;
using timeline::Window;

// A run of ticks at these times: the main flow's pause cut short by each, its
// handler running `lasting` and writing a dot. Four events a tick.
Timeline ticks_at(const std::vector<long long>& times, long long lasting = 30)
{
    Timeline t;
    t.processes = {{4242, "ticker"}};
    t.tracks = {{"main flow", 0, 0, 0}, {"handler", 0, 1, 0}};
    t.instants.push_back({.kind = Kind::timer, .track = 0, .label = "timer every 1 ms", .at = 0, .interval = 1000,
                          .value = 1000});
    long long last = 0;
    for (long long at : times) {
        t.spans.push_back({.kind = Kind::wait, .track = 0, .label = "pause", .start = last + (last ? lasting : 0) + 10,
                           .end = at, .cut_short = true, .cut_by = "SIGALRM"});
        t.instants.push_back({.kind = Kind::tick, .track = 0, .label = "SIGALRM", .at = at, .signal = "SIGALRM"});
        t.spans.push_back({.kind = Kind::handler, .track = 1, .label = "SIGALRM", .start = at, .end = at + lasting,
                           .signal = "SIGALRM"});
        t.instants.push_back({.kind = Kind::write, .track = 1, .label = "write \".\"", .at = at + lasting / 2,
                              .text = "\".\""});
        last = at;
    }
    t.end = last + lasting + 20;
    t.instants.push_back({.kind = Kind::exit, .track = 0, .label = "exited with 0", .at = t.end});
    std::stable_sort(t.spans.begin(), t.spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    return t;
}

// n ticks, one every `period` microseconds.
Timeline ticking(long n, long long period, long long lasting = 30)
{
    std::vector<long long> times;
    for (long k = 1; k <= n; ++k)
        times.push_back(k * period);
    return ticks_at(times, lasting);
}

// The rows of one of the script's data blocks ($name << EOD ... EOD), each split at blanks.
std::vector<std::vector<std::string>> block(const std::string& script, const std::string& name)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(script);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "$" + name + " << EOD") {
            inside = true;
        } else if (inside && line == "EOD") {
            break;
        } else if (inside) {
            std::istringstream words(line);
            rows.emplace_back();
            for (std::string w; words >> w;)
                rows.back().push_back(w);
        }
    }
    return rows;
}

// The marks and boxes the detail draws, by kind: one row of its block for each event.
std::map<Kind, size_t> drawn(const std::string& script)
{
    std::map<Kind, size_t> out;
    for (Kind k : {Kind::handler, Kind::wait, Kind::tick, Kind::write, Kind::timer, Kind::exit})
        out[k] = block(script, timeline::name_of(k)).size();
    return out;
}

template <class Event, class Inside>
size_t count(const std::vector<Event>& events, Kind k, Inside inside)
{
    return static_cast<size_t>(std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.kind == k && inside(e); }));
}

// The events of each kind that lie in a window: spans that overlap it, instants inside it.
std::map<Kind, size_t> in_window(const Timeline& t, Window w)
{
    std::map<Kind, size_t> out;
    for (Kind k : {Kind::handler, Kind::wait})
        out[k] = count(t.spans, k, [&](const Span& s) { return s.start <= w.to && s.end >= w.from; });
    for (Kind k : {Kind::tick, Kind::write, Kind::timer, Kind::exit})
        out[k] = count(t.instants, k, [&](const Instant& i) { return i.at >= w.from && i.at <= w.to; });
    return out;
}

std::string title_of(const std::string& script)
{
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("set title ") && line.find("the whole run") != std::string::npos)
            return line;
    return "";
}

// The axis's numbers: each tic's label, in seconds of the run, and its place across.
std::vector<std::pair<double, double>> tics(const std::string& script)
{
    std::vector<std::pair<double, double>> out;
    size_t at = script.find("set xtics (");
    if (at == std::string::npos)
        return out;
    std::string list = script.substr(at + 11, script.find(')', at) - at - 11);
    std::istringstream in(list);
    for (std::string item; std::getline(in, item, ',');) {
        double label = 0, x = 0;
        if (std::sscanf(item.c_str(), " \"%lf\" %lf", &label, &x) == 2)
            out.push_back({label, x});
    }
    return out;
}

// A run of one tick a millisecond for a minute, drawn from its start: as far as
// window_events go and no further, every event there drawn and none beside.
TEST(PictureWindow, ADenseRunIsDrawnInDetailFromItsStart)
{
    Timeline t = ticking(60000, 1000);
    Window w = timeline::detail_window(t);
    EXPECT_EQ(w.from, 0);
    size_t shown = timeline::events_in(t, w);
    EXPECT_LE(shown, timeline::window_events);
    // The first event it left out would have been one too many.
    long long next = t.end;
    for (const auto& s : t.spans)
        if (s.start > w.to)
            next = std::min(next, s.start);
    for (const auto& i : t.instants)
        if (i.at > w.to)
            next = std::min(next, i.at);
    EXPECT_GT(timeline::events_in(t, {0, next}), timeline::window_events) << "it stopped short at " << w.to;

    std::string script = timeline::plot_script(t, "ticker", "out.svg");
    EXPECT_EQ(drawn(script), in_window(t, w));
    // Every row of the detail across its own width: no mark outside it.
    timeline_checks::Geometry g = timeline_checks::geometry(script);
    for (Kind k : {Kind::handler, Kind::wait, Kind::tick, Kind::write})
        for (const auto& row : block(script, timeline::name_of(k)))
            EXPECT_LE(std::stod(row.at(0)), g.span + 1e-6) << timeline::name_of(k);
    // What it says it drew and left out.
    std::string title = title_of(script);
    char says[160];
    std::snprintf(says, sizeof says, "in detail below: 0.000 to %.3f s, %zu of its %zu events", w.to / 1e6, shown,
                  t.spans.size() + t.instants.size());
    EXPECT_NE(title.find(says), std::string::npos) << title;
    std::snprintf(says, sizeof says, "left out of it: %.3f s and %zu events", (t.end - w.to) / 1e6,
                  t.spans.size() + t.instants.size() - shown);
    EXPECT_NE(title.find(says), std::string::npos) << title;
    EXPECT_NE(title.find("(a picture draws at most 400 in detail)"), std::string::npos) << title;
    timeline_checks::expect_labels_apart(script);
}

// The overview over the detail counts each event of the whole run once, in the
// bin of its start, as events a second; and shades the stretch drawn in detail.
TEST(PictureWindow, TheOverviewCountsEveryEventOfTheWholeRun)
{
    Timeline t = ticking(20000, 1000);
    t.instants.push_back({.kind = Kind::write, .track = 1, .label = "write \"!\"", .at = t.end - 1, .text = "\"!\""});
    std::string script = timeline::plot_script(t, "ticker", "out.svg");
    double bin = t.end / 1e6 / 300;
    std::map<Kind, double> counted;
    for (Kind k : {Kind::handler, Kind::wait, Kind::tick, Kind::write, Kind::timer, Kind::exit}) {
        auto rows = block(script, std::string("rate_") + timeline::name_of(k));
        ASSERT_EQ(rows.size(), 300u) << timeline::name_of(k) << ": a row a bin";
        for (size_t r = 0; r < rows.size(); ++r) {
            EXPECT_NEAR(std::stod(rows[r][0]), (static_cast<double>(r) + 0.5) * bin, 1e-6);
            if (rows[r][1] != "NaN")
                counted[k] += std::stod(rows[r][1]) * bin;
        }
    }
    EXPECT_NEAR(counted[Kind::tick], 20000, 1);
    EXPECT_NEAR(counted[Kind::handler], 20000, 1);
    EXPECT_NEAR(counted[Kind::wait], 20000, 1);
    EXPECT_NEAR(counted[Kind::write], 20001, 1);
    EXPECT_NEAR(counted[Kind::timer], 1, 1e-3);
    EXPECT_NEAR(counted[Kind::exit], 1, 1e-3);
    EXPECT_TRUE(block(script, "rate_key").empty()) << "a kind the run has none of";
    Window w = timeline::detail_window(t);
    char shade[96];
    std::snprintf(shade, sizeof shade, "set object 1 rect from %.6f, graph 0 to ", w.from / 1e6);
    EXPECT_NE(script.find(shade), std::string::npos);
}

// --from and --to: the stretch asked for where it fits, its axis in the run's own
// seconds; as far as it fits where it does not, and it says so.
TEST(PictureWindow, AStretchAskedForIsDrawnWhereItFits)
{
    Timeline t = ticking(60000, 1000);
    Window asked{30000000, 30050000};
    Window w = timeline::detail_window(t, asked);
    EXPECT_EQ(w.from, asked.from);
    EXPECT_EQ(w.to, asked.to);
    std::string script = timeline::plot_script(t, "ticker", "out.svg", asked);
    EXPECT_EQ(drawn(script), in_window(t, w));
    auto numbers = tics(script);
    ASSERT_GE(numbers.size(), 3u) << script.substr(0, 2000);
    for (const auto& [label, x] : numbers) {
        EXPECT_GE(label, 30.0);
        EXPECT_LE(label, 30.05 + 1e-9);
        EXPECT_NEAR(x, label - 30.0, 1e-6) << "the tic " << label << " stands where its second is";
    }
    EXPECT_EQ(title_of(script).find("at most"), std::string::npos) << "it drew all it was asked";
    EXPECT_EQ(title_of(script).find("denser"), std::string::npos) << "it drew all it was asked";

    Window too_much{30000000, 40000000};
    Window cut = timeline::detail_window(t, too_much);
    EXPECT_EQ(cut.from, too_much.from);
    EXPECT_LT(cut.to, too_much.to);
    EXPECT_LE(timeline::events_in(t, cut), timeline::window_events);
    script = timeline::plot_script(t, "ticker", "out.svg", too_much);
    EXPECT_NE(title_of(script).find("(a picture draws at most 400 in detail)"), std::string::npos) << title_of(script);
    // Past the end: the end itself.
    EXPECT_EQ(timeline::detail_window(t, {t.end + 5000000, -1}).from, t.end);
}

// More calls already running at --from than a picture draws in detail (401
// threads each in its wait) and nothing beginning after: nothing to leave out,
// so the stretch is drawn as asked.
TEST(PictureWindow, MoreRunningAtItsStartThanItDrawsAndNothingAfter)
{
    Timeline t;
    t.processes = {{4242, "waiting"}};
    t.end = 10000000;
    for (int track = 0; track <= static_cast<int>(timeline::window_events); ++track) {
        t.tracks.push_back({"thread " + std::to_string(track), track, 0, 0});
        t.spans.push_back({.kind = Kind::wait, .track = track, .label = "pause", .start = 0, .end = t.end});
    }
    Window asked{5000000, -1};
    Window w = timeline::detail_window(t, asked);
    EXPECT_EQ(w.from, asked.from);
    EXPECT_EQ(w.to, t.end);
    EXPECT_NE(timeline::plot_script(t, "waiting", "out.svg", asked).find("pause"), std::string::npos);
}

// A long run sparse in events is drawn as far as window_seconds across, its long
// idle stretches cut short as the picture cuts them.
TEST(PictureWindow, ALongSparseRunIsDrawnAsFarAsItsWidthGoes)
{
    struct Case {
        long ticks;
        long long period;
        long long to;  // the window's end
    };
    const Case cases[] = {
        // One every 2 s: 60 s across, nothing cut.
        {1800, 2000000, 60000000},
        // One every 10 s: each stretch between them cut to a second, and 40 us
        // of events after each tick; after 59 of them, 997.6 ms more.
        {8640, 10000000, 590000040 + 997600},
    };
    for (const auto& c : cases) {
        Timeline t = ticking(c.ticks, c.period);
        Window w = timeline::detail_window(t);
        EXPECT_EQ(w.from, 0);
        EXPECT_NEAR(w.to, c.to, 100) << c.period;
        std::string script = timeline::plot_script(t, "ticker", "out.svg");
        EXPECT_NEAR(timeline_checks::geometry(script).span, timeline::window_seconds, 1e-3) << c.period;
        EXPECT_EQ(drawn(script), in_window(t, w)) << c.period;
        EXPECT_NE(title_of(script).find("(a picture draws at most 60 s across in detail)"), std::string::npos)
            << title_of(script);
    }
}

// A run that turns dense after a sparse start: the detail ends a few events into
// the dense stretch, where it turned, and says why.
TEST(PictureWindow, ARunTurningDenseIsDrawnUpToWhereItTurns)
{
    std::vector<long long> times;
    for (long k = 1; k <= 10; ++k)
        times.push_back(k * 200000);  // 2 s at 200 ms
    for (long k = 1; k <= 20000; ++k)
        times.push_back(2000000 + k * 1000);  // then 20 s at 1 ms
    Timeline t = ticks_at(times);
    Window w = timeline::detail_window(t);
    EXPECT_GT(w.to, 2000000) << "the turn is drawn";
    EXPECT_LT(w.to, 2000000 + 20000) << "and only the start of what came after it";
    std::string script = timeline::plot_script(t, "ticker", "out.svg");
    EXPECT_EQ(drawn(script), in_window(t, w));
    EXPECT_NE(title_of(script).find("(from there on it is denser than a picture can draw apart)"), std::string::npos)
        << title_of(script);
    // A burst no longer than half of what it draws at most is drawn whole.
    times.resize(10 + timeline::window_events / 2 / 4 - 1);
    EXPECT_EQ(timeline::detail_window(ticks_at(times)).to, ticks_at(times).end);
}

// A span running across an edge of the window is drawn up to the edge.
TEST(PictureWindow, ASpanAcrossAnEdgeIsCutThere)
{
    Timeline t = ticking(10000, 1000, 600);
    Window asked{5000300, 5020300};  // inside a handler's run at each end
    std::string script = timeline::plot_script(t, "ticker", "out.svg", asked);
    auto handlers = block(script, "handler");
    ASSERT_FALSE(handlers.empty());
    auto edges = [](const std::vector<std::string>& row) {
        double x = std::stod(row.at(0)), half = std::stod(row.at(2));
        return std::pair{x - half, x + half};
    };
    EXPECT_NEAR(edges(handlers.front()).first, 0, 1e-6) << "the first begins at the window's start";
    EXPECT_NEAR(edges(handlers.front()).second, 0.0003, 1e-6) << "and ends at its own end";
    EXPECT_NEAR(edges(handlers.back()).second, 0.02, 1e-6) << "the last ends at the window's end";
}

// A short run is drawn whole, as it always was: no overview, no window.
TEST(PictureWindow, AShortRunIsDrawnWhole)
{
    for (const char* program : {"countoff", "intmask", "marquee_queued", "marquee_sigio", "typeback"}) {
        Timeline t;
        std::string why;
        ASSERT_TRUE(timeline::from_trace_events(whole_file::read(std::string(TIMELINES_DIR) + "/" + program + ".json"), t, why))
            << why;
        Window w = timeline::detail_window(t);
        EXPECT_EQ(w.from, 0) << program;
        EXPECT_EQ(w.to, t.end) << program;
        std::string script = timeline::plot_script(t, program, "out.svg");
        EXPECT_EQ(script.find("multiplot"), std::string::npos) << program;
        EXPECT_TRUE(title_of(script).empty()) << program;
    }
    Timeline few = ticking(90, 1000);  // 362 events
    EXPECT_EQ(timeline::plot_script(few, "ticker", "out.svg").find("multiplot"), std::string::npos);
}

// The tracer's --from and --to: its picture drawn from there, said when it ends;
// a stretch it cannot take is a wrong command line, and nothing runs.
TEST(PictureWindow, TheTracerDrawsTheStretchAskedFor)
{
    tracer_runs::OutDir out("tracer-window");
    harness::Program run("signal-tracer", tracer_runs::tracer_args(out, {"--from", "0.05", "--to", "0.1", "--", "/bin/sh",
                                                                         "-c", "sleep 0.2; echo done"}));
    auto end = run.wait_exit(20s);
    ASSERT_TRUE(end && end->exited && end->status == 0) << run.stderr_output();
    ASSERT_TRUE(run.wait_for([&] { return run.terminal_output().find("in detail") != std::string::npos; }, 5s))
        << run.terminal_output();
    EXPECT_NE(run.terminal_output().find("sh.svg (0.050 to 0.100 s of "), std::string::npos) << run.terminal_output();
    std::string svg = whole_file::read(out.path / "sh.svg");
    EXPECT_NE(svg.find("in detail below: 0.050 to 0.100 s"), std::string::npos) << svg.substr(0, 3000);

    const std::vector<std::vector<std::string>> wrong = {
        {"--from", "soon"}, {"--from", "-1"}, {"--to", "0.5x"}, {"--from", "2", "--to", "1"}, {"--to", "0"}};
    for (const auto& options : wrong) {
        tracer_runs::OutDir none("tracer-window-wrong");
        std::vector<std::string> args = options;
        args.insert(args.end(), {"--", "/bin/true"});
        harness::Program bad("signal-tracer", tracer_runs::tracer_args(none, args));
        auto e = bad.wait_exit(10s);
        ASSERT_TRUE(e && e->exited) << options[1];
        EXPECT_EQ(e->status, 2) << options[1];
        EXPECT_NE(bad.stderr_output().find("usage: signal-tracer"), std::string::npos) << bad.stderr_output();
        EXPECT_FALSE(std::filesystem::exists(none.path)) << options[1] << ": it ran";
    }
}

}  // namespace
