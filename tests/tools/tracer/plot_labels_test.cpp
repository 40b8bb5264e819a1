// The picture's labels, read from the gnuplot script the tool writes, against the
// timeline they label: every key read and every timer setting in some label, a
// burst's label saying how many keys and the period its last setting left; every
// signal, send, end and signal key labelled; no two labels overlapping.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plot_labels.h"
#include "plot_script.h"
#include "terminal_track.h"
#include "timeline.h"
#include "timeline_checks.h"
#include "whole_file.h"

namespace {

using namespace timeline_checks;

// A stored timeline (docs/timelines) or a stored excerpt with its keys.
struct Source {
    const char* name;
    bool stored;
};

void PrintTo(const Source& s, std::ostream* os) { *os << s.name << (s.stored ? " (stored)" : " (excerpt)"); }

Timeline load(const Source& s)
{
    Timeline t;
    std::string why;
    if (s.stored) {
        std::string json = whole_file::read(std::string(TIMELINES_DIR) + "/" + s.name + ".json");
        EXPECT_TRUE(timeline::from_trace_events(json, t, why)) << why;
        return t;
    }
    std::string base = std::string(EXCERPTS_DIR) + "/" + s.name;
    EXPECT_TRUE(timeline::read_strace(whole_file::read(base + ".strace"), t, why)) << why;
    std::vector<timeline::Typed> typed;
    EXPECT_TRUE(timeline::read_keys_file(whole_file::read(base + ".keys"), typed, why)) << why;
    timeline::add_terminal(t, typed);
    return t;
}

bool covers(const ScriptLabel& l, long long at) { return l.from <= at && at <= l.to; }

std::string listed(const std::vector<ScriptLabel>& labels)
{
    std::string out;
    for (const auto& l : labels)
        out += "  [" + l.what + " " + std::to_string(l.from) + ".." + std::to_string(l.to) + " x" +
               std::to_string(l.count) + "] " + l.text + "\n";
    return out;
}

class PictureLabels : public ::testing::TestWithParam<Source> {
protected:
    void SetUp() override
    {
        t = load(GetParam());
        script = timeline::plot_script(t, GetParam().name, "out.svg");
        labels = script_labels(script);
    }
    std::vector<ScriptLabel> of(const std::vector<std::string>& whats) const
    {
        std::vector<ScriptLabel> out;
        for (const auto& l : labels)
            if (std::find(whats.begin(), whats.end(), l.what) != whats.end())
                out.push_back(l);
        return out;
    }
    Timeline t;
    std::string script;
    std::vector<ScriptLabel> labels;
};

TEST_P(PictureLabels, AccountForEveryKeyAndTimerSetting)
{
    auto keys = instants(t, Kind::key);
    auto key_labels = of({"key"});
    int counted = 0;
    for (const auto& l : key_labels) {
        int in_window = 0;
        for (const auto& k : keys)
            in_window += covers(l, k.at);
        EXPECT_EQ(l.count, in_window) << l.text;
        counted += l.count;
        std::string n = std::to_string(l.count);
        bool one = l.text.starts_with("key '") || l.text.starts_with("line '") || l.text.starts_with("input '");
        EXPECT_TRUE(l.count == 1 ? one : l.text.starts_with(n + " × '") || l.text.starts_with(n + " keys '")) << l.text;
    }
    EXPECT_EQ(counted, static_cast<int>(keys.size())) << listed(key_labels);
    for (const auto& k : keys)
        EXPECT_EQ(std::count_if(key_labels.begin(), key_labels.end(), [&](const auto& l) { return covers(l, k.at); }), 1)
            << k.label << " at " << k.at << "\n" << listed(key_labels);

    // Each setting in one label, which ends with what the last setting in it left.
    auto timers = instants(t, Kind::timer);
    auto timer_labels = of({"key", "timer"});
    for (const auto& s : timers)
        EXPECT_EQ(std::count_if(timer_labels.begin(), timer_labels.end(), [&](const auto& l) { return covers(l, s.at); }), 1)
            << s.label << " at " << s.at << "\n" << listed(timer_labels);
    for (const auto& l : timer_labels) {
        std::vector<Instant> in;
        for (const auto& s : timers)
            if (covers(l, s.at))
                in.push_back(s);
        if (in.empty())
            continue;
        std::string last = in.size() == 1 ? in[0].label : timeline::timer_period(in.back());
        EXPECT_TRUE(l.text.ends_with(last)) << l.text << " does not end with " << last;
    }
}

TEST_P(PictureLabels, NameEverySignalSendEndAndSignalKey)
{
    struct Must {
        Kind kind;
        const char* what;
    };
    for (auto [kind, what] : {Must{Kind::signal, "signal"}, Must{Kind::send, "send"}, Must{Kind::exit, "exit"},
                              Must{Kind::taken, "taken"}, Must{Kind::reap, "reap"}}) {
        auto labelled = of({what});
        for (const auto& i : instants(t, kind))
            EXPECT_TRUE(std::any_of(labelled.begin(), labelled.end(), [&](const auto& l) { return covers(l, i.at); }))
                << i.label << " at " << i.at << " has no label\n" << listed(labels);
    }
    // A stop says how long it lasted.
    auto stopped = of({"stop"});
    for (const auto& s : spans(t, Kind::stop))
        EXPECT_TRUE(std::any_of(stopped.begin(), stopped.end(), [&](const auto& l) {
            return covers(l, s.start) && l.text == "stopped " + timeline::seconds_text(s.end - s.start);
        })) << s.label << " has no label\n" << listed(labels);
    auto held = of({"signal_key"});
    for (const auto& s : spans(t, Kind::signal_key)) {
        EXPECT_TRUE(std::any_of(held.begin(), held.end(), [&](const auto& l) {
            return covers(l, s.start) && l.text.find(s.label) != std::string::npos;
        })) << s.label << " has no label\n" << listed(labels);
    }
    // A step's label is what its writes showed, in order: of the writes of one track in its window.
    auto writes = instants(t, Kind::write);
    for (const auto& l : of({"write"})) {
        bool found = false;
        for (int tr = 0; tr < static_cast<int>(t.tracks.size()) && !found; ++tr) {
            std::string shown;
            int n = 0;
            for (const auto& w : writes)
                if (w.track == tr && covers(l, w.at)) {
                    std::string text = timeline::visible_text(w.text);
                    shown += (shown.empty() || text.empty() ? "" : " ") + text;
                    ++n;
                }
            std::replace(shown.begin(), shown.end(), '"', '\'');  // as a data block shows it
            std::string label = l.text.substr(1, l.text.size() - 2);
            if (label.ends_with("..."))
                found = n == l.count && shown.starts_with(label.substr(0, label.size() - 3));
            else
                found = n == l.count && shown == label;
        }
        EXPECT_TRUE(found) << l.text << " is not what the writes in its window showed";
    }
}

TEST_P(PictureLabels, NeverOverlap)
{
    expect_labels_apart(script);
}

const Source sources[] = {
    {"intmask", true},  {"typeback", true},       {"countoff", true},
    {"marquee_sigio", true}, {"marquee_queued", true}, {"two_handlers", false},
    {"intmask", false}, {"ballbox_stop", false},
};

INSTANTIATE_TEST_SUITE_P(Timelines, PictureLabels, ::testing::ValuesIn(sources), [](const auto& info) {
    return std::string(info.param.name) + (info.param.stored ? "_stored" : "_excerpt");
});

// Each step labelled by what it showed, as its run shows it: countoff's every tick
// by the number it wrote, the last by "0 .." and "DONE!"; marquee_sigio's ticks by
// "hello", never by their first write, a carriage return; intmask's line read as a line.
TEST(PictureLabelsOfSteps, SayWhatEachStepShowed)
{
    struct Case {
        const char* program;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"countoff", {"'10 ..'", "'5 ..'", "'1 ..'", "'0 .. DONE!'"}, {"SIGALRM\u00a0"}},
        {"marquee_sigio", {"'hello'"}, {"'\\r'", "write '\\r'"}},
        {"intmask", {"line 'hello'", "'input: hello'"}, {"key 'hello\\n'"}},
    };
    for (const auto& c : cases) {
        Timeline t = load({c.program, true});
        std::vector<std::string> texts;
        for (const auto& l : script_labels(timeline::plot_script(t, c.program, "out.svg")))
            texts.push_back(l.text);
        for (const auto& want : c.present)
            EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end()) << c.program << ": " << want;
        for (const auto& never : c.absent)
            EXPECT_EQ(std::find(texts.begin(), texts.end(), never), texts.end()) << c.program << ": " << never;
    }
    // Every tick of countoff's labelled by its number.
    Timeline t = load({"countoff", true});
    auto labels = script_labels(timeline::plot_script(t, "countoff", "out.svg"));
    for (const auto& h : spans(t, Kind::handler))
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](const ScriptLabel& l) {
            return l.what == "write" && h.start <= l.from && l.to <= h.end && l.text.ends_with("..'") != l.text.ends_with("DONE!'");
        })) << "the tick at " << h.start << " is not labelled by what it wrote\n" << listed(labels);
}

// A learner who waits 9.7 s before the first key: the idle stretch is cut short, all
// but half a second on each side left out, the cut marked with its length, the
// axis still in the run's own seconds; the action after it as wide as ever.
TEST(PictureOfALongIdleStretch, CutsItShortAndSaysHowLong)
{
    const std::string at = "100 1798147430.";
    const std::string trace = at + "000000 execve(\"./a\", [\"./a\"], 0x1 /* 1 var */) = 0 <0.000100>\n" + at +
                              "001000 read(0, \"x\", 1) = 1 <9.700000>\n" + at.substr(0, at.size() - 3) +
                              "39.701000 write(1, \"got x\", 5) = 5 <0.000100>\n" + at.substr(0, at.size() - 3) +
                              "39.900000 exit_group(0) = ?\n" + at.substr(0, at.size() - 3) + "39.900200 +++ exited with 0 +++\n";
    Timeline t;
    std::string why;
    ASSERT_TRUE(timeline::read_strace(trace, t, why)) << why;
    auto cuts = timeline::idle_cuts(t);
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_EQ(cuts[0].from, 1000 + timeline::idle_kept);
    EXPECT_EQ(cuts[0].to, 9701000 - timeline::idle_kept);
    EXPECT_NEAR(timeline::shown_seconds(cuts, 9701000), 1.001, 1e-9);
    EXPECT_NEAR(timeline::shown_seconds(cuts, 100000), 0.1, 1e-9) << "before the cut, as it was";
    std::string script = timeline::plot_script(t, "a", "out.svg");
    Geometry g = geometry(script);
    EXPECT_NEAR(g.span, 1.2002, 1e-3) << "the picture's seconds across, the 8.70 s left out";
    auto labels = script_labels(script);
    auto cut = std::find_if(labels.begin(), labels.end(), [](const ScriptLabel& l) { return l.what == "cut"; });
    ASSERT_NE(cut, labels.end()) << listed(labels);
    EXPECT_EQ(cut->text, "⋯ 8.70 s left out ⋯");
    EXPECT_NEAR(cut->x, 0.501, 1e-6);
    EXPECT_NE(script.find("set arrow from 0.501000, graph 0 to 0.501000, graph 1 nohead"), std::string::npos);
    // The axis's tics say the run's own seconds: 9.5 s stands after the cut, 0.2 s before the key.
    EXPECT_NE(script.find("\"9.5\" 0.800000"), std::string::npos) << script.substr(0, script.find("$"));
    EXPECT_EQ(script.find("\"5\" "), std::string::npos) << "a tic inside the stretch left out";
}

// A run with no stretch that long is drawn whole.
TEST(PictureOfALongIdleStretch, LeavesAShorterOneWhole)
{
    Timeline t = load({"typeback", true});  // its longest stretch: a 3 s sleep
    EXPECT_TRUE(timeline::idle_cuts(t).empty());
    EXPECT_EQ(timeline::plot_script(t, "typeback", "out.svg").find("left out"), std::string::npos);
}

// marquee_queued's two bursts of ten '-', each one label with the period it left.
TEST(PictureLabelsOfABurst, SayHowManyKeysAndWhatTheTimerBecame)
{
    Timeline t = load({"marquee_queued", true});
    auto labels = script_labels(timeline::plot_script(t, "marquee_queued", "out.svg"));
    std::vector<std::string> texts;
    for (const auto& l : labels)
        texts.push_back(l.text);
    for (const char* want : {"10 × '-': timer 190 → 100 ms", "10 × '-': timer 90 ms → off", "key 'Q': timer off"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end()) << want << " not among\n" << listed(labels);
}

}  // namespace
