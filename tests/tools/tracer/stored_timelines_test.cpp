// The timelines in docs/timelines: each JSON valid Chrome trace-event JSON whose
// spans close, showing what README.md says it shows; each picture drawn from its JSON.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "plot_labels.h"
#include "picture_window.h"
#include "plot_script.h"
#include "timeline.h"
#include "timeline_checks.h"
#include "whole_file.h"

namespace {

using namespace timeline_checks;
using nlohmann::json;

std::string path(const std::string& program, const char* ext)
{
    return std::string(TIMELINES_DIR) + "/" + program + ext;
}

Timeline stored(const std::string& program)
{
    Timeline t;
    std::string why;
    EXPECT_TRUE(timeline::from_trace_events(whole_file::read(path(program, ".json")), t, why)) << why;
    return t;
}

void intmask_shows(const Timeline& t)
{
    expect_held_till_interrupt_handler_returned(t, "SIGQUIT", 0);
    // The quit key's hold, from its press inside the interrupt handler to the
    // delivery as the handler returned: most of the handler's 2 s.
    auto intr = spans(t, Kind::handler, "SIGINT");
    auto hold = spans(t, Kind::signal_key, "^\\: SIGQUIT waited");
    auto quit = instants(t, Kind::signal, "SIGQUIT");
    ASSERT_EQ(hold.size(), 1u);
    ASSERT_FALSE(intr.empty() || quit.empty());
    EXPECT_EQ(track(t, hold[0].track).name, "terminal");
    EXPECT_GT(hold[0].start, intr[0].start);
    EXPECT_EQ(hold[0].end, quit[0].at);
    EXPECT_EQ(quit[0].raised_at, hold[0].start);
    EXPECT_GE(hold[0].end - hold[0].start, 1000000);
}

void typeback_shows(const Timeline& t)
{
    Span intr, quit;
    expect_quit_handler_inside_interrupt_handler(t, intr, quit);
    if (::testing::Test::HasFatalFailure())
        return;
    auto cut = spans(t, Kind::sleep, "sleep 2 s, cut short");
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_TRUE(inside(cut[0], intr));
    EXPECT_EQ(cut[0].cut_by, "SIGQUIT");
    // Neither key waited: each handler began as its key was pressed.
    for (const char* key : {"^C: SIGINT, at once", "^\\: SIGQUIT, at once"})
        EXPECT_EQ(spans(t, Kind::signal_key, key).size(), 1u) << key;
}

void countoff_shows(const Timeline& t)
{
    // Eleven ticks, each handler writing its number before the next tick.
    auto ticks = instants(t, Kind::tick);
    auto handlers = spans(t, Kind::handler, "SIGALRM");
    ASSERT_EQ(ticks.size(), 11u);
    ASSERT_EQ(handlers.size(), 11u);
    for (const auto& h : handlers) {
        int writes = 0;
        for (const auto& w : instants(t, Kind::write))
            writes += inside(w, h);
        EXPECT_GE(writes, 1) << "a tick's handler at " << h.start << " wrote nothing";
    }
}

void marquee_sigio_shows(const Timeline& t)
{
    // A key's signal between two ticks, its handler reading the key.
    auto io = spans(t, Kind::handler, "SIGIO");
    auto keys = instants(t, Kind::key);
    ASSERT_FALSE(keys.empty());
    EXPECT_TRUE(std::any_of(io.begin(), io.end(), [&](const Span& h) { return inside(keys[0], h); }));
    EXPECT_GE(instants(t, Kind::tick).size(), 10u);
    // A key's SIGIO the tick handler held comes in at its sigprocmask, before it returns.
    for (const auto& d : instants(t, Kind::signal, "SIGIO")) {
        if (d.held_by == "the SIGALRM handler") {
            EXPECT_EQ(d.label, "SIGIO, held till the SIGALRM handler's sigprocmask let it in") << d.at;
        }
    }
}

void marquee_queued_shows(const Timeline& t)
{
    // The helper thread's read completes, then sends the SIGIO the main flow takes.
    auto sends = instants(t, Kind::send, "sends SIGIO");
    std::vector<Instant> io;
    for (const auto& i : instants(t, Kind::signal, "SIGIO"))
        if (i.code == "SI_ASYNCIO" && i.label.ends_with(" (the read completed)"))
            io.push_back(i);
    auto keys = instants(t, Kind::key);
    ASSERT_FALSE(sends.empty());
    ASSERT_FALSE(keys.empty());
    ASSERT_GE(io.size(), sends.size());
    EXPECT_EQ(track(t, sends[0].track).name, "helper thread");
    EXPECT_LT(keys[0].at, sends[0].at);
    EXPECT_LT(sends[0].at, io[0].at);
    EXPECT_EQ(instants(t, Kind::timer).back().label, "timer off");
}

struct Stored {
    const char* program;
    std::function<void(const Timeline&)> shows;
};

const Stored timelines[] = {
    {"intmask", intmask_shows},
    {"typeback", typeback_shows},
    {"countoff", countoff_shows},
    {"marquee_sigio", marquee_sigio_shows},
    {"marquee_queued", marquee_queued_shows},
};

void PrintTo(const Stored& s, std::ostream* os) { *os << s.program; }

class StoredTimelines : public ::testing::TestWithParam<Stored> {};

TEST_P(StoredTimelines, AreTraceEventJsonWhoseSpansClose)
{
    json j = json::parse(whole_file::read(path(GetParam().program, ".json")), nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << "not JSON";
    ASSERT_TRUE(j.contains("traceEvents") && j["traceEvents"].is_array());
    std::map<int, std::vector<std::string>> open;
    std::map<long long, std::pair<std::string, double>> open_async;  // by id: name, start
    std::map<int, double> last;
    std::map<long long, double> flows;  // by id: the arrow's start
    std::map<int, bool> named;
    int spans = 0;
    for (const auto& e : j["traceEvents"]) {
        ASSERT_TRUE(e.is_object());
        ASSERT_TRUE(e.contains("ph") && e["ph"].is_string()) << e.dump();
        ASSERT_TRUE(e.contains("name") && e["name"].is_string()) << e.dump();
        ASSERT_TRUE(e.contains("pid") && e["pid"].is_number_integer()) << e.dump();
        ASSERT_TRUE(e.contains("tid") && e["tid"].is_number_integer()) << e.dump();
        std::string ph = e["ph"];
        int tid = e["tid"];
        if (ph == "M") {
            if (e["name"] == "thread_name")
                named[tid] = e["args"]["name"].is_string();
            continue;
        }
        ASSERT_TRUE(e.contains("ts") && e["ts"].is_number() && e["ts"] >= 0) << e.dump();
        double ts = e["ts"];
        EXPECT_GE(ts, last[tid]) << "out of order on its track: " << e.dump();
        last[tid] = ts;
        EXPECT_TRUE(named[tid]) << "a track without a name: " << e.dump();
        if (ph == "B") {
            open[tid].push_back(e["name"]);
            ++spans;
        } else if (ph == "E") {
            ASSERT_FALSE(open[tid].empty()) << "an end without its beginning: " << e.dump();
            EXPECT_EQ(open[tid].back(), e["name"]) << "spans crossing on one track";
            open[tid].pop_back();
        } else if (ph == "b" || ph == "e") {
            // Async spans, which may cross: each closed by the end of its own id.
            ASSERT_TRUE(e.contains("id") && e["id"].is_number_integer() && e.contains("cat")) << e.dump();
            long long id = e["id"];
            if (ph == "b") {
                EXPECT_TRUE(open_async.emplace(id, std::pair{e["name"].get<std::string>(), ts}).second) << e.dump();
                ++spans;
            } else {
                ASSERT_TRUE(open_async.count(id)) << "an async end without its beginning: " << e.dump();
                EXPECT_EQ(open_async[id].first, e["name"]) << e.dump();
                EXPECT_GE(ts, open_async[id].second) << e.dump();
                open_async.erase(id);
            }
        } else if (ph == "s" || ph == "f") {
            // An arrow from a signal's send to its arrival: each id's start before its finish.
            ASSERT_TRUE(e.contains("id") && e["id"].is_number_integer() && e.value("cat", "") == "signal") << e.dump();
            long long id = e["id"];
            if (ph == "s") {
                EXPECT_TRUE(flows.emplace(id, ts).second) << e.dump();
            } else {
                ASSERT_TRUE(flows.count(id)) << "an arrow's end without its start: " << e.dump();
                EXPECT_GE(ts, flows[id]) << e.dump();
                flows.erase(id);
            }
        } else {
            ASSERT_EQ(ph, "i") << e.dump();
            EXPECT_EQ(e.value("s", ""), "t") << e.dump();
        }
    }
    EXPECT_TRUE(flows.empty()) << flows.size() << " arrows never end";
    for (const auto& [tid, names] : open)
        EXPECT_TRUE(names.empty()) << "track " << tid << ": " << names.size() << " spans never end";
    EXPECT_TRUE(open_async.empty()) << open_async.size() << " async spans never end";
    EXPECT_GT(spans, 0);
}

TEST_P(StoredTimelines, ShowWhatTheReadmeSays)
{
    GetParam().shows(stored(GetParam().program));
}

// One drawn part of the picture: its key entry and where it put its marks.
struct Drawn {
    std::vector<std::pair<double, double>> at;  // marks' or boxes' left edges, in pixels
};

// The parts of gnuplot's SVG, by their key entry; each mark a <use>, each box a
// <polygon>, less the sample beside the key entry.
std::map<std::string, Drawn> parts(const std::string& svg, std::vector<std::string>& labels)
{
    std::map<std::string, Drawn> out;
    const std::regex text("<text[^>]*>([^<]*)</text>");
    const std::regex use("<use xlink:href='#gpPt[0-9]+' transform='translate\\(([0-9.]+),([0-9.]+)\\)");
    const std::regex box("<polygon [^>]*points = '([0-9.]+),([0-9.]+) ");
    const std::regex title_at("<g transform=\"translate\\(([0-9.]+),([0-9.]+)\\)\"[^>]*>\\s*<text>([^<]*)</text>");
    for (size_t at = svg.find("<g id=\"gnuplot_plot_"); at != std::string::npos;) {
        size_t next = svg.find("<g id=\"gnuplot_plot_", at + 1);
        std::string part = svg.substr(at, next == std::string::npos ? std::string::npos : next - at);
        at = next;
        std::smatch m;
        // The labels' parts: no key entry, only small type (the last part runs on to the title's).
        bool is_labels = part.find("font-size=") == part.find("font-size=\"8.00\"");
        if (is_labels) {
            part = part.substr(0, part.find("font-size=\"10.00\""));
            for (auto it = std::sregex_iterator(part.begin(), part.end(), text); it != std::sregex_iterator(); ++it)
                labels.push_back((*it)[1]);
            continue;
        }
        if (!std::regex_search(part, m, title_at))
            continue;
        std::string title = m[3];
        double key_x = std::stod(m[1]), key_y = std::stod(m[2]);
        Drawn d;
        for (const auto* re : {&use, &box})
            for (auto it = std::sregex_iterator(part.begin(), part.end(), *re); it != std::sregex_iterator(); ++it) {
                double x = std::stod((*it)[1]), y = std::stod((*it)[2]);
                // Not the key's sample, just right of its entry's text.
                if (std::abs(y - key_y) > 8 || x < key_x || x > key_x + 40)
                    d.at.push_back({x, y});
            }
        out[title] = d;
    }
    return out;
}

std::string unescaped(std::string s)
{
    for (auto [from, to] : {std::pair<std::string, std::string>{"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
        for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
            s.replace(p, from.size(), to);
    return s;
}

TEST_P(StoredTimelines, PictureIsDrawnFromThisTimeline)
{
    Timeline t = stored(GetParam().program);
    std::string svg = whole_file::read(path(GetParam().program, ".svg"));
    ASSERT_TRUE(svg.starts_with("<?xml") || svg.starts_with("<svg")) << svg.substr(0, 80);
    std::vector<std::string> labels;
    auto drawn = parts(svg, labels);

    // Every instant of each kind drawn once, left to right in time, on its track's
    // height, one scale for all: a pixel and a half at most off a straight line.
    struct Mark {
        Kind kind;
        const char* title;
    };
    const Mark marks[] = {{Kind::tick, "tick: a timer's signal, or a timerfd read"}, {Kind::signal, "other signal delivered"},
                          {Kind::key, "key or line read"}, {Kind::write, "write to the terminal"},
                          {Kind::exit, "end of a process"}, {Kind::typed, "typed at the terminal"}};
    std::vector<std::pair<double, double>> time_to_x;
    const auto cuts = timeline::idle_cuts(t);  // the seconds across, idle stretches cut short
    for (const auto& m : marks) {
        auto want = instants(t, m.kind);
        auto got = drawn.find(m.title);
        if (want.empty()) {
            EXPECT_EQ(got, drawn.end()) << m.title << " drawn with none in the timeline";
            continue;
        }
        ASSERT_NE(got, drawn.end()) << m.title << " not drawn";
        ASSERT_EQ(got->second.at.size(), want.size()) << m.title;
        for (size_t k = 0; k < want.size(); ++k) {
            time_to_x.push_back({timeline::shown_seconds(cuts, want[k].at), got->second.at[k].first});
            for (size_t j = 0; j < k; ++j) {
                if (want[j].track < want[k].track) {
                    EXPECT_LT(got->second.at[j].second, got->second.at[k].second) << m.title << " off its track";
                }
            }
        }
    }
    ASSERT_GE(time_to_x.size(), 3u);
    auto [t0, x0] = *std::min_element(time_to_x.begin(), time_to_x.end());
    auto [t1, x1] = *std::max_element(time_to_x.begin(), time_to_x.end());
    ASSERT_GT(t1, t0);
    double scale = (x1 - x0) / (t1 - t0);
    EXPECT_GT(scale, 100) << "pixels a second";
    for (auto [s, x] : time_to_x)
        EXPECT_NEAR(x, x0 + (s - t0) * scale, 1.5) << "a mark at " << s << " s";

    // Every span a box of its kind, starting where its time puts it.
    const std::pair<Kind, const char*> boxes[] = {{Kind::handler, "handler, from delivery to rt_sigreturn"},
                                                  {Kind::sleep, "sleep"},
                                                  {Kind::signal_key, "signal key, from its press to its delivery"}};
    for (auto [kind, title] : boxes) {
        auto want = spans(t, kind);
        if (want.empty()) {
            EXPECT_EQ(drawn.find(title), drawn.end()) << title << " drawn with none in the timeline";
            continue;
        }
        ASSERT_NE(drawn.find(title), drawn.end()) << title;
        auto got = drawn[title].at;
        ASSERT_EQ(got.size(), want.size()) << title;
        for (size_t k = 0; k < want.size(); ++k)
            EXPECT_NEAR(got[k].first, x0 + (timeline::shown_seconds(cuts, want[k].start) - t0) * scale, 1.5)
                << title << " " << want[k].label;
    }

    // Each track named, and the labels drawn those the script for this timeline
    // writes, each once (plot_labels_test checks the script's labels against the timeline).
    std::vector<std::string> written;
    for (const auto& l : script_labels(timeline::plot_script(t, GetParam().program, "out.svg")))
        written.push_back(l.text);
    for (const auto& tr : t.tracks)
        EXPECT_NE(svg.find("<text>" + tr.name + "</text>"), std::string::npos) << tr.name;
    ASSERT_FALSE(labels.empty());
    std::vector<std::string> drawn_labels;
    for (const auto& l : labels)
        drawn_labels.push_back(unescaped(l));
    std::sort(written.begin(), written.end());
    std::sort(drawn_labels.begin(), drawn_labels.end());
    EXPECT_EQ(drawn_labels, written) << "the picture is not the one its script draws: make timelines";
}

INSTANTIATE_TEST_SUITE_P(Programs, StoredTimelines, ::testing::ValuesIn(timelines),
                         [](const auto& info) { return std::string(info.param.program); });

}  // namespace
