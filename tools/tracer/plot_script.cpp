#include "plot_script.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <string_view>
#include <tuple>
#include <vector>

namespace timeline {

namespace {

struct Part {
    Kind kind;
    const char* title;  // the key's entry, and how the tests find the part
    const char* style;
    const char* brief;  // its entry in the overview's key
    const char* rate_colour;  // its line there, each kind's its own
};

// Boxes first, so the marks stand on them.
const Part parts[] = {
    {Kind::handler, "handler, from delivery to rt_sigreturn", "boxxyerror fs solid 0.35 lc rgb '#d0602a'",
     "handler runs", "#d0602a"},
    {Kind::wait, "wait (sigsuspend, ppoll, sigwait, wait4...)", "boxxyerror fs solid 0.25 lc rgb '#888888'",
     "waits", "#888888"},
    {Kind::read, "read of standard input", "boxxyerror fs solid 0.35 lc rgb '#2a7ab0'",
     "reads", "#2a7ab0"},
    {Kind::sleep, "sleep", "boxxyerror fs solid 0.6 lc rgb '#7a4ab0'",
     "sleeps", "#7a4ab0"},
    {Kind::signal_key, "signal key, from its press to its delivery", "boxxyerror fs solid 0.5 lc rgb '#c0202a'",
     "signal keys", "#e377c2"},
    // Over the handler it stopped in: the handler did not run meanwhile.
    {Kind::stop, "stopped (job control), till continued",
     "boxxyerror fs solid 1.0 border lc rgb '#000000' lc rgb '#ffffff'", "stops", "#000000"},
    {Kind::typed, "typed at the terminal", "points pt 4 ps 0.7 lc rgb '#404040'",
     "typed", "#8c564b"},
    {Kind::tick, "tick: a timer's signal, or a timerfd read", "points pt 11 ps 0.9 lc rgb '#d0602a'",
     "ticks", "#bcbd22"},
    {Kind::signal, "other signal delivered", "points pt 9 ps 1.3 lc rgb '#c0202a'",
     "other signals", "#c0202a"},
    {Kind::taken, "signal taken (sigwait, signalfd)", "points pt 10 ps 1.3 lc rgb '#c0202a'",
     "taken", "#17becf"},
    {Kind::send, "signal sent", "points pt 8 ps 1.1 lc rgb '#c0202a'",
     "sends", "#ff9896"},
    {Kind::key, "key or line read", "points pt 5 ps 0.8 lc rgb '#2a7ab0'",
     "keys read", "#9ecae1"},
    {Kind::write, "write to the terminal", "points pt 7 ps 0.35 lc rgb '#208040'",
     "writes", "#208040"},
    {Kind::timer, "timer set", "points pt 13 ps 1.2 lc rgb '#000000'",
     "timer set", "#393b79"},
    {Kind::exit, "end of a process", "points pt 2 ps 1.4 lc rgb '#000000'",
     "ends", "#636363"},
    {Kind::reap, "end seen by its parent (wait4)", "points pt 1 ps 1.4 lc rgb '#000000'",
     "reaps", "#843c0c"},
    {Kind::exec, "another program (execve)", "points pt 3 ps 1.2 lc rgb '#000000'",
     "execs", "#637939"},
};

std::string gp_string(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// In a data block gnuplot takes backslash escapes, but a quote always ends the string.
std::string data_string(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\')
            out += '\\';
        out += c == '"' ? '\'' : c;
    }
    return out + "\"";
}

double seconds(long long us) { return us / 1e6; }

// The seconds across the picture, long idle stretches cut short.
struct Shown {
    std::vector<IdleCut> cuts;
    double operator()(long long us) const { return shown_seconds(cuts, us); }
};

// Events this close (and no closer than the next) are labelled as one.
constexpr long long burst_gap = 250000;
// Writes of a flow this close are one step of what it showed.
constexpr long long step_gap = 50000;

enum class Side { over, under, top, middle };  // rows over or under the track; inside its boxes

struct Label {
    std::string text;
    long long at;  // where it stands
    int track;
    Side side;
    bool required;  // placed on a row of its own if it must; else left out where there is no room
    bool centred;
    Kind what;
    long long from, to;
    int count;
    bool cut = false;  // marks an idle stretch cut short
};

long long start_of(const Instant& i) { return i.at; }
long long end_of(const Instant& i) { return i.at; }
long long start_of(const Span& s) { return s.start; }
long long end_of(const Span& s) { return s.end; }

// Runs of events close together: each run's events in order of time.
template <class Event, class Same>
std::vector<std::vector<const Event*>> runs(const std::vector<const Event*>& events, Same same)
{
    std::vector<std::vector<const Event*>> out;
    for (const Event* e : events) {
        if (!out.empty()) {
            const Event* last = out.back().back();
            if (same(*last, *e) && start_of(*e) - end_of(*last) < burst_gap) {
                out.back().push_back(e);
                continue;
            }
        }
        out.push_back({e});
    }
    return out;
}


// "190 → 100 ms", "90 ms → off": a timer's first setting in a run and its last.
std::string timer_change(const Instant& first, const Instant& last)
{
    std::string a = timer_period(first), b = timer_period(last);
    for (std::string_view unit : {" ms", " s"})
        if (a.ends_with(unit) && b.ends_with(unit) && a.find(',') == std::string::npos) {
            a.resize(a.size() - unit.size());
            break;
        }
    return a + " → " + b;
}

std::string timers_text(const std::vector<const Instant*>& timers, size_t keys)
{
    if (timers.size() == 1)
        return timers[0]->label;
    const std::string& which = timers[0]->timer;
    std::string text = (which.empty() ? "timer" : which) + " " + timer_change(*timers.front(), *timers.back());
    if (timers.size() != keys)
        text += " (" + std::to_string(timers.size()) + " settings)";
    return text;
}

// "key '-'", "10 × '-'", "3 keys 'abc'": the strace text of each, quotes and all.
std::string keys_text(const std::vector<const Instant*>& keys)
{
    if (keys.size() == 1)
        return keys[0]->label;
    auto inner = [](const Instant* k) { return k->text.substr(1, k->text.size() - 2); };
    bool alike = std::all_of(keys.begin(), keys.end(), [&](const Instant* k) { return k->text == keys[0]->text; });
    if (alike)
        return std::to_string(keys.size()) + " × '" + inner(keys[0]) + "'";
    std::string joined;
    for (const Instant* k : keys)
        joined += inner(k);
    return std::to_string(keys.size()) + " keys '" + shortened(joined, 24) + "'";
}

// "SIGIO", "10 × SIGIO": a label for n events alike.
std::string times(size_t n, const std::string& label)
{
    return n == 1 ? label : std::to_string(n) + " × " + label;
}

std::vector<const Instant*> instants_of(const Timeline& t, Kind k, int track = -1)
{
    std::vector<const Instant*> out;
    for (const auto& i : t.instants)
        if (i.kind == k && (track < 0 || i.track == track))
            out.push_back(&i);
    return out;
}

// The writes of each step: a burst of them on one track, in one handler's run.
std::vector<std::vector<const Instant*>> write_steps(const Timeline& t)
{
    std::vector<std::vector<const Instant*>> out;
    // The handlers of each track by their start: on one track they do not overlap
    // (one inside another runs a track below), so the one a write is in is the last
    // to start at or before it.
    std::vector<std::vector<size_t>> handlers(t.tracks.size());
    for (size_t k = 0; k < t.spans.size(); ++k)
        if (t.spans[k].kind == Kind::handler)
            handlers[static_cast<size_t>(t.spans[k].track)].push_back(k);
    auto handler_of = [&](const Instant& w) {
        const auto& on = handlers[static_cast<size_t>(w.track)];
        auto after = std::upper_bound(on.begin(), on.end(), w.at,
                                      [&](long long at, size_t k) { return at < t.spans[k].start; });
        if (after == on.begin() || w.at > t.spans[*std::prev(after)].end)
            return -1L;
        return static_cast<long>(*std::prev(after));
    };
    for (int tr = 0; tr < static_cast<int>(t.tracks.size()); ++tr) {
        long last_handler = -2;
        for (const Instant* w : instants_of(t, Kind::write, tr)) {
            long h = handler_of(*w);
            bool same = !out.empty() && out.back().back()->track == tr && h == last_handler &&
                        w->at - out.back().back()->at < step_gap;
            if (same)
                out.back().push_back(w);
            else
                out.push_back({w});
            last_handler = h;
        }
    }
    return out;
}

// Every label the picture may show, before placing.
std::vector<Label> labels_of(const Timeline& t, const Shown& x, double per_second)
{
    std::vector<Label> out;
    auto whole = [](const std::vector<const Instant*>& run) { return std::pair{run.front()->at, run.back()->at}; };
    int tracks = static_cast<int>(t.tracks.size());

    // Keys by bursts, each with the timer settings made while it lasted.
    std::vector<std::vector<const Instant*>> key_runs;
    for (int k = 0; k < tracks; ++k)
        for (auto& run : runs(instants_of(t, Kind::key, k), [](const Instant&, const Instant&) { return true; }))
            key_runs.push_back(run);
    std::sort(key_runs.begin(), key_runs.end(), [](const auto& a, const auto& b) { return a[0]->at < b[0]->at; });
    std::vector<std::vector<const Instant*>> with_keys(key_runs.size());
    std::vector<const Instant*> loose_timers;
    for (const Instant* timer : instants_of(t, Kind::timer)) {
        // The burst it was set in: the last to begin at or before it, while it lasts and till the next.
        auto after = std::upper_bound(key_runs.begin(), key_runs.end(), timer->at,
                                      [](long long at, const auto& run) { return at < run[0]->at; });
        size_t found = key_runs.size();
        if (after != key_runs.begin()) {
            size_t r = static_cast<size_t>(std::prev(after) - key_runs.begin());
            long long next = r + 1 < key_runs.size() ? key_runs[r + 1][0]->at : t.end + 1;
            if (timer->at < std::min(next, key_runs[r].back()->at + burst_gap))
                found = r;
        }
        if (found < key_runs.size())
            with_keys[found].push_back(timer);
        else
            loose_timers.push_back(timer);
    }
    for (size_t r = 0; r < key_runs.size(); ++r) {
        const auto& keys = key_runs[r];
        std::string text = keys_text(keys);
        long long to = keys.back()->at;
        if (!with_keys[r].empty()) {
            text += ": " + timers_text(with_keys[r], keys.size());
            to = std::max(to, with_keys[r].back()->at);
        }
        out.push_back({text, keys[0]->at, keys[0]->track, Side::under, true, true, Kind::key, keys[0]->at, to,
                       static_cast<int>(keys.size())});
    }
    for (auto& run : runs(loose_timers, [](const Instant& a, const Instant& b) { return a.timer == b.timer; })) {
        auto [from, to] = whole(run);
        out.push_back({timers_text(run, 0), from, run[0]->track, Side::under, true, false, Kind::timer, from, to,
                       static_cast<int>(run.size())});
    }

    // Deliveries and sends over their track, those alike in a row as one.
    auto same_label = [](const Instant& a, const Instant& b) { return a.label == b.label; };
    for (Kind k : {Kind::signal, Kind::send})
        for (int tr = 0; tr < tracks; ++tr)
            for (auto& run : runs(instants_of(t, k, tr), same_label)) {
                auto [from, to] = whole(run);
                std::string text = times(run.size(), run[0]->label);
                out.push_back({text, from, tr, Side::over, true, false, k, from, to, static_cast<int>(run.size())});
            }

    // What was typed, a burst as one; a signal key's span says it, unless it made no signal.
    std::vector<const Instant*> typed;
    for (const Instant* i : instants_of(t, Kind::typed)) {
        if (i->signal.empty() && i->label.find("already pending") != std::string::npos)
            out.push_back({i->label, i->at, i->track, Side::under, true, true, Kind::typed, i->at, i->at, 1});
        else if (i->signal.empty())
            typed.push_back(i);
    }
    for (auto& run : runs(typed, [](const Instant& a, const Instant& b) { return a.track == b.track; })) {
        std::string joined;
        for (const Instant* i : run)
            joined += i->text;
        auto [from, to] = whole(run);
        out.push_back({"typed '" + shortened(joined, 24) + "'", from, run[0]->track, Side::under, true, true,
                       Kind::typed, from, to, static_cast<int>(run.size())});
    }

    for (Kind k : {Kind::exit, Kind::reap, Kind::exec})
        for (const Instant* i : instants_of(t, k))
            out.push_back({i->label, i->at, i->track, Side::under, true, false, k, i->at, i->at, 1});
    for (int tr = 0; tr < tracks; ++tr)
        for (auto& run : runs(instants_of(t, Kind::taken, tr), same_label)) {
            auto [from, to] = whole(run);
            out.push_back({times(run.size(), run[0]->label), from, tr, Side::over, true, false, Kind::taken, from, to,
                           static_cast<int>(run.size())});
        }
    // Each step labelled by what it showed: the text of its writes, one handler's run
    // (or one burst of the flow's) as one.
    for (const auto& step : write_steps(t)) {
        std::string shown;
        for (const Instant* w : step) {
            std::string text = visible_text(w->text);
            if (!text.empty())
                shown += (shown.empty() ? "" : " ") + text;
        }
        if (!shown.empty())
            out.push_back({"'" + shortened(shown, 28) + "'", step[0]->at, step[0]->track, Side::under, false, true,
                           Kind::write, step[0]->at, step.back()->at, static_cast<int>(step.size())});
    }
    for (const auto& c : x.cuts)
        out.push_back({"⋯ " + seconds_text(c.to - c.from) + " left out ⋯", c.from, 0, Side::over, true, true,
                       Kind::wait, c.from, c.to, 0, true});

    // A span's label inside its box where it fits; handlers, sleeps and signal keys
    // that do not fit are labelled under the track, a run of one signal's handlers as one.
    std::vector<const Span*> outside;
    std::vector<Span> stops;  // labelled by how long they lasted
    for (const auto& s : t.spans)
        if (s.kind == Kind::stop) {
            stops.push_back(s);
            stops.back().label = "stopped " + seconds_text(s.end - s.start);
        }
    std::vector<const Span*> all;
    for (const auto& s : t.spans)
        if (s.kind != Kind::stop)
            all.push_back(&s);
    for (const auto& s : stops)
        all.push_back(&s);
    for (const Span* sp : all) {
        const Span& s = *sp;
        bool fits = (x(s.end) - x(s.start)) * per_second > label_width(s.label) + 8;
        bool handler = s.kind == Kind::handler;
        if (fits)
            out.push_back({s.label, (s.start + s.end) / 2, s.track, handler ? Side::top : Side::middle,
                           s.kind != Kind::handler || s.signal != "SIGALRM", true, s.kind, s.start, s.end, 1});
        else if (handler || s.kind == Kind::sleep || s.kind == Kind::signal_key || s.kind == Kind::stop)
            outside.push_back(&s);
    }
    auto alike = [](const Span& a, const Span& b) {
        return a.kind == b.kind && a.track == b.track && a.label == b.label;
    };
    std::stable_sort(outside.begin(), outside.end(), [](const Span* a, const Span* b) {
        return std::tie(a->kind, a->track, a->start) < std::tie(b->kind, b->track, b->start);
    });
    for (auto& run : runs(outside, alike)) {
        const Span& s = *run[0];
        std::string text = times(run.size(), s.label);
        out.push_back({text, s.start, s.track, Side::under, s.kind != Kind::handler || s.signal != "SIGALRM", true,
                       s.kind, s.start, run.back()->end, static_cast<int>(run.size())});
    }
    return out;
}

struct Row {
    std::vector<std::pair<double, double>> taken;  // pixels across
    bool free(double from, double to) const
    {
        return std::none_of(taken.begin(), taken.end(),
                            [&](auto ab) { return from < ab.second + label_gap && to > ab.first - label_gap; });
    }
};

enum Align { centred, left_aligned, right_aligned };

struct Placed {
    const Label* label;
    Align align;
    Side side;
    size_t row;
};

struct TrackRows {
    std::vector<Row> over, under;
    Row top, middle;
};

// Where each label goes: in time order, the required ones first, each on the first
// row of its side where it runs into none; a required one opens a new row if it must,
// the others a second row at most, or are left out.
std::vector<Placed> place(const std::vector<Label>& labels, std::vector<TrackRows>& rows, const Shown& x,
                          double per_second, double plot_width)
{
    std::vector<const Label*> order;
    for (const auto& l : labels)
        order.push_back(&l);
    // Of the labels left out where there is no room, writes are kept before the rest:
    // what a program writes says more than the name of a tick's handler.
    auto rank = [](const Label* l) { return l->required ? 0 : l->what == Kind::write ? 1 : 2; };
    std::stable_sort(order.begin(), order.end(), [&](const Label* a, const Label* b) {
        return rank(a) != rank(b) ? rank(a) < rank(b) : a->at < b->at;
    });
    std::vector<Placed> out;
    for (const Label* l : order) {
        double px = x(l->at) * per_second, w = label_width(l->text);
        Align align = l->centred ? centred : left_aligned;
        if (align == centred && (px - w / 2 < 0 || px + w / 2 > plot_width))
            align = px - w / 2 < 0 ? left_aligned : right_aligned;
        if (align == left_aligned && px + w > plot_width)
            align = right_aligned;
        double from = align == centred ? px - w / 2 : align == right_aligned ? px - w : px, to = from + w;
        TrackRows& tr = rows[static_cast<size_t>(l->track)];
        Side side = l->side;
        if (side == Side::top || side == Side::middle) {
            Row& inside = side == Side::top ? tr.top : tr.middle;
            if (inside.free(from, to)) {
                inside.taken.push_back({from, to});
                out.push_back({l, align, side, 0});
                continue;
            }
            if (!l->required)
                continue;
            side = Side::under;
        }
        std::vector<Row>& side_rows = side == Side::over ? tr.over : tr.under;
        size_t r = 0;
        while (r < side_rows.size() && !side_rows[r].free(from, to))
            ++r;
        if (r == side_rows.size()) {
            // What a step showed may take a second row; other labels left out where there is no room.
            if (!l->required && side_rows.size() >= (l->what == Kind::write ? 2u : 1u))
                continue;
            side_rows.emplace_back();
        }
        side_rows[r].taken.push_back({from, to});
        out.push_back({l, align, side, r});
    }
    return out;
}

// Pixels down from the top of the plot.
constexpr double row_height = 12, box_zone = 20, mark_over = 26, band_gap = 10;

// What a picture of part of a run draws over it: the whole run's rates, and what
// the part drawn in detail left out.
struct Overview {
    const Timeline& whole;
    Window shown;  // in microseconds of the run
    Bound bound;
};
// Its pixels down from the top of the picture: its title, its plot, its axis.
constexpr int overview_top = 62, overview_axis = 40;
constexpr size_t overview_bins = 300;

// The overview's plot: a row of its key for each kind of event in the run, at least 100 pixels.
int overview_height(const Timeline& t)
{
    int kinds = 0;
    for (const Part& p : parts) {
        auto of_kind = [&](const auto& e) { return e.kind == p.kind; };
        kinds += is_span(p.kind) ? std::any_of(t.spans.begin(), t.spans.end(), of_kind)
                                 : std::any_of(t.instants.begin(), t.instants.end(), of_kind);
    }
    return std::max(100, 12 * kinds);
}

// The stretch of the run's time a timeline drawn in part starts at, to label its axis.
double offset_of(const Overview* o) { return o ? o->shown.from / 1e6 : 0; }

// Seconds between the axis's numbers: five to ten across.
double tic_step(double span)
{
    if (span > 1)
        return span > 60 ? 10 : span > 20 ? 5 : span > 8 ? 2 : span > 3 ? 1 : 0.5;
    for (double step = 1e-6;; step *= 10)
        for (double m : {1.0, 2.0, 5.0})
            if (span / (m * step) <= 10)
                return m * step;
}

// The overview's settings and plot, over the detail's: the whole run across, each
// kind's events a second in bins down a log scale, the stretch drawn in detail shaded.
std::string overview_script(const Overview& o, int left, int right, int width, int height)
{
    const Timeline& t = o.whole;
    std::string out;
    auto say = [&](const char* format, auto... args) {
        char buf[512];
        std::snprintf(buf, sizeof buf, format, args...);
        out += buf;
    };
    double end = std::max(t.end, 1LL) / 1e6;
    double bin = end / overview_bins;
    std::vector<std::vector<long>> counts(std::size(parts), std::vector<long>(overview_bins));
    auto count = [&](Kind k, long long at) {
        size_t b = std::min(overview_bins - 1, static_cast<size_t>(at / 1e6 / bin));
        for (size_t p = 0; p < std::size(parts); ++p)
            if (parts[p].kind == k)
                ++counts[p][b];
    };
    for (const auto& s : t.spans)
        count(s.kind, s.start);
    for (const auto& i : t.instants)
        count(i.kind, i.at);

    size_t all = t.spans.size() + t.instants.size(), shown = events_in(t, o.shown);
    std::string title = "the whole run, " + moment(t.end) + " s: each kind's events a second, counted in " +
                        seconds_text(std::llround(bin * 1e6)) + " steps (log scale); shaded, the stretch drawn in detail below";
    std::string note = "in detail below: " + moment(o.shown.from) + " to " + moment(o.shown.to) + " s, " +
                       std::to_string(shown) + " of its " + std::to_string(all) + " events";
    if (o.bound == Bound::events)
        note += " (a picture draws at most " + std::to_string(window_events) + " in detail)";
    else if (o.bound == Bound::width)
        note += " (a picture draws at most " + seconds_text(static_cast<long long>(window_seconds * 1e6)) +
                " across in detail)";
    else if (o.bound == Bound::density)
        note += " (from there on it is denser than a picture can draw apart)";
    note += "\nleft out of it: " + moment(t.end - (o.shown.to - o.shown.from)) + " s and " +
            std::to_string(all - shown) + " events, every one in the trace events (JSON); --from and --to draw " +
            "another stretch";
    int plot_height = overview_height(t);
    out += "set multiplot\n";
    // The title's lines joined as gnuplot reads a new line in a string.
    std::string lines = gp_string(title + "\n" + note);
    for (size_t nl; (nl = lines.find('\n')) != std::string::npos;)
        lines.replace(nl, 1, "\\n");
    out += "set title " + lines + "\n";
    say("set lmargin at screen %.6f\nset rmargin at screen %.6f\n", static_cast<double>(left) / width,
        1 - static_cast<double>(right) / width);
    say("set tmargin at screen %.6f\nset bmargin at screen %.6f\n", 1 - static_cast<double>(overview_top) / height,
        1 - static_cast<double>(overview_top + plot_height) / height);
    say("set xrange [0:%.6f]\nset logscale y\nset format y '%%g'\nset mxtics 5\n", end);
    out += "set ylabel 'a second'\nset grid xtics ytics lc rgb '#e4e4e4'\nset tics nomirror\n";
    out += "set key outside right top vertical samplen 2 font ',8'\n";
    // At least two pixels wide, so that a short stretch of a long run still shows.
    double least = 2 * end / (width - left - right);
    say("set object 1 rect from %.6f, graph 0 to %.6f, graph 1 behind fc rgb '#f0d070' fs solid 0.5 noborder\n",
        o.shown.from / 1e6, std::max(o.shown.to / 1e6, o.shown.from / 1e6 + least));
    std::string plots;
    for (size_t p = 0; p < std::size(parts); ++p) {
        if (std::none_of(counts[p].begin(), counts[p].end(), [](long n) { return n > 0; }))
            continue;
        // Each bin at its middle, a point where it has any (one alone still shows), a
        // bin with none breaking the line.
        say("$rate_%s << EOD\n", name_of(parts[p].kind));
        for (size_t b = 0; b < overview_bins; ++b) {
            double middle = (static_cast<double>(b) + 0.5) * bin;
            if (counts[p][b] > 0)
                say("%.6f %.6g\n", middle, static_cast<double>(counts[p][b]) / bin);
            else
                say("%.6f NaN\n", middle);
        }
        out += "EOD\n";
        plots += plots.empty() ? "plot " : ", \\\n     ";
        char line[256];
        std::snprintf(line, sizeof line, "$rate_%s using 1:2 with linespoints pt 7 ps 0.3 lw 1.2 lc rgb '%s' title %s",
                      name_of(parts[p].kind), parts[p].rate_colour, gp_string(parts[p].brief).c_str());
        plots += line;
    }
    out += (plots.empty() ? "plot NaN notitle" : plots) + "\n";
    // The detail's own settings from here on.
    out += "unset object 1\nunset logscale y\nunset ylabel\nset format y '%g'\nunset mxtics\nunset grid\n";
    return out;
}

// The picture: the timeline given whole, or a part of a run with the overview of the whole over it.
std::string detail_script(const Timeline& t, const std::string& program, const std::string& svg_path,
                          const Overview* overview)
{
    std::string out;
    auto say = [&](const char* format, auto... args) {
        char buf[512];
        std::snprintf(buf, sizeof buf, format, args...);
        out += buf;
    };
    const Shown x{idle_cuts(t)};
    double span = std::max(x(t.end), 0.001);
    // About 200 pixels a second, so 200 ms ticks stay apart; margins fixed in pixels,
    // so a time maps to one place whatever gnuplot would make of the labels. The
    // left margin holds the longest track's name.
    size_t longest = 0;
    for (const auto& tr : t.tracks)
        longest = std::max(longest, tr.name.size());
    const int left = std::max(150, static_cast<int>(longest) * 6 + 24), right = 190;
    const int over = overview ? overview_top + overview_height(overview->whole) + overview_axis : 0, top = 40 + over;
    // Wide enough for the widest mark's label, which is never cut, to stand whole on
    // one side of its mark wherever that is. A part of a run is drawn as wide as a
    // picture goes: it is as much as can be read.
    double widest = 0;
    for (const auto& i : t.instants)
        if (i.kind != Kind::write && i.kind != Kind::key && i.kind != Kind::typed)
            widest = std::max(widest, label_width(i.label));
    int width = overview ? 1900
                         : std::clamp(std::max(static_cast<int>(span * 200), static_cast<int>(2 * widest) + 10) + left + right,
                                      900, 1900);
    double plot_width = width - left - right;
    double per_second = plot_width / span;
    double least = 1.5 / per_second;  // the narrowest box: a pixel and a half

    std::vector<Label> labels = labels_of(t, x, per_second);
    std::vector<TrackRows> rows(t.tracks.size());
    std::vector<Placed> placed = place(labels, rows, x, per_second, plot_width);

    // Each track's band: its rows over, its boxes, its rows under.
    std::vector<double> centre(t.tracks.size());
    double y = 0;
    for (size_t k = 0; k < t.tracks.size(); ++k) {
        y += band_gap + static_cast<double>(rows[k].over.size()) * row_height + mark_over + 6;
        centre[k] = y;
        y += box_zone + static_cast<double>(rows[k].under.size()) * row_height + 4;
    }
    double plot_height = y + band_gap;
    size_t shown_parts = 0;  // for the key's rows under the plot
    auto of_kind = [](Kind k) { return [k](const auto& e) { return e.kind == k; }; };
    for (const Part& p : parts)
        shown_parts += is_span(p.kind) ? std::any_of(t.spans.begin(), t.spans.end(), of_kind(p.kind))
                                       : std::any_of(t.instants.begin(), t.instants.end(), of_kind(p.kind));
    // The key under the plot and its tics. gnuplot fits columns of about 330 pixels
    // into the plot's width; taking them a little wider, it never has more rows than
    // room is made for here.
    size_t columns = std::clamp(static_cast<size_t>(plot_width / 340), size_t{1}, size_t{3});
    int bottom = 45 + 17 * static_cast<int>((shown_parts + columns - 1) / columns);
    int height = top + static_cast<int>(plot_height) + bottom;

    say("set terminal svg size %d,%d dynamic noenhanced font 'sans,10' background 'white'\n", width, height);
    out += "set encoding utf8\n";
    out += "set output " + gp_string(svg_path) + "\n";
    if (overview)
        out += overview_script(*overview, left, right, width, height);
    // The axis's name in the title: under the axis, the key stands where gnuplot would put it.
    std::string title = program + ": signals, handlers and timers, from strace; seconds since it started";
    out += "set title " + gp_string(title) + "\n";
    say("set lmargin at screen %.6f\nset rmargin at screen %.6f\n", static_cast<double>(left) / width,
        1 - static_cast<double>(right) / width);
    say("set tmargin at screen %.6f\nset bmargin at screen %.6f\n", 1 - static_cast<double>(top) / height,
        static_cast<double>(bottom) / height);
    say("set xrange [0:%.6f]\n", span);
    if (x.cuts.empty() && !overview) {
        out += "set mxtics 5\n";
    } else {
        // The run's own seconds on the axis, none inside a stretch cut short; a dotted line at each cut.
        double step = tic_step(span), offset = offset_of(overview);
        out += "set xtics (";
        bool first = true;
        for (long long k = std::llround(std::ceil(offset / step - 1e-9)); k * step <= offset + seconds(t.end); ++k) {
            double sec = static_cast<double>(k) * step;
            long long us = std::llround(sec * 1e6) - (overview ? overview->shown.from : 0);
            bool inside = std::any_of(x.cuts.begin(), x.cuts.end(), [&](const IdleCut& c) { return us > c.from && us < c.to; });
            if (inside)
                continue;
            say("%s\"%g\" %.6f", first ? "" : ", ", sec, x(us));
            first = false;
        }
        out += ")\n";
        for (const auto& c : x.cuts)
            say("set arrow from %.6f, graph 0 to %.6f, graph 1 nohead dt 3 lc rgb '#808080'\n", x(c.from), x(c.from));
    }
    say("set yrange [%.2f:0]\n", -plot_height);
    out += "set ytics (";
    for (size_t k = 0; k < t.tracks.size(); ++k) {
        if (k)
            out += ", ";
        say("%s %.2f", gp_string(t.tracks[k].name).c_str(), -centre[k]);
    }
    out += ")\nset grid xtics lc rgb '#e4e4e4'\n";
    say("set key below center horizontal maxcols %zu samplen 2\n", columns);
    out += "set tics nomirror\nset style fill border\n";

    // Where each mark stands: signals and sends over their track, the rest on it.
    auto mark_y = [&](const Instant& i) {
        bool over = i.kind == Kind::tick || i.kind == Kind::signal || i.kind == Kind::send || i.kind == Kind::taken;
        return -centre[static_cast<size_t>(i.track)] + (over ? mark_over : 0);
    };
    // A signal sent on one track and arriving on another: an arrow from the send to the arrival.
    std::map<std::pair<int, long long>, const Instant*> sources;  // the last send or end at each place and time
    for (const auto& o : t.instants)
        if (o.kind == Kind::send || o.kind == Kind::exit)
            sources[{o.track, o.at}] = &o;
    for (const auto& i : t.instants) {
        if (i.raised_on < 0 || i.raised_on == i.track || i.raised_on >= static_cast<int>(t.tracks.size()))
            continue;
        double from_y = -centre[static_cast<size_t>(i.raised_on)];
        if (auto source = sources.find({i.raised_on, i.raised_at}); source != sources.end())
            from_y = mark_y(*source->second);
        say("set arrow from %.6f, %.2f to %.6f, %.2f head filled size screen 0.006,25 lw 0.8 lc rgb '#c0202a'\n",
            x(i.raised_at), from_y, x(i.at), mark_y(i));
    }

    // Data blocks: one per part with something in it.
    std::vector<const Part*> shown;
    for (const Part& p : parts) {
        std::string block;
        char row[160];
        if (is_span(p.kind)) {
            double h = p.kind == Kind::handler || p.kind == Kind::stop ? 18
                       : p.kind == Kind::sleep || p.kind == Kind::signal_key ? 8
                                                                             : 11;
            for (const auto& s : t.spans)
                if (s.kind == p.kind) {
                    double half = std::max((x(s.end) - x(s.start)) / 2, least / 2);
                    std::snprintf(row, sizeof row, "%.6f %.2f %.6f %.2f\n", (x(s.start) + x(s.end)) / 2,
                                  -centre[static_cast<size_t>(s.track)], half, p.kind == Kind::stop ? h - 4 : h);
                    block += row;
                }
        } else {
            for (const auto& i : t.instants)
                if (i.kind == p.kind) {
                    std::snprintf(row, sizeof row, "%.6f %.2f\n", x(i.at), mark_y(i));
                    block += row;
                }
        }
        if (block.empty())
            continue;
        say("$%s << EOD\n", name_of(p.kind));
        out += block + "EOD\n";
        shown.push_back(&p);
    }

    // One data block for each alignment: centred, from x on, or up to x.
    std::string aligned[3];
    for (const auto& p : placed) {
        const Label& l = *p.label;
        double c = centre[static_cast<size_t>(l.track)];
        double ly = p.side == Side::top      ? c - 11
                    : p.side == Side::middle ? c
                    : p.side == Side::over   ? c - mark_over - 12 - row_height * static_cast<double>(p.row)
                                             : c + box_zone + 8 + row_height * static_cast<double>(p.row);
        char head[64], tail[96];
        std::snprintf(head, sizeof head, "%.6f %.2f ", x(l.at), -ly);
        std::snprintf(tail, sizeof tail, " %s %lld %lld %d\n", l.cut ? "cut" : name_of(l.what), l.from, l.to, l.count);
        aligned[p.align] += head + data_string(l.text) + tail;
    }
    const char* names[] = {"centred", "left", "right"};
    for (int k = 0; k < 3; ++k)
        if (!aligned[k].empty())
        {
            say("$%s << EOD\n", names[k]);
            out += aligned[k] + "EOD\n";
        }

    out += "plot ";
    for (const Part* p : shown) {
        const char* cols = is_span(p->kind) ? "1:2:3:4" : "1:2";
        say("$%s using %s with %s title %s, \\\n     ", name_of(p->kind), cols, p->style, gp_string(p->title).c_str());
    }
    const char* how[] = {"center", "left", "right"};
    bool any = false;
    for (int k = 0; k < 3; ++k)
        if (!aligned[k].empty()) {
            if (any)
                out += ", \\\n     ";
            say("$%s using 1:2:3 with labels %s font ',8' notitle", names[k], how[k]);
            any = true;
        }
    if (!any)
        out += "NaN notitle";
    return out + (overview ? "\nunset multiplot\n" : "\n");
}

}  // namespace

double label_width(const std::string& text)
{
    size_t chars = 0;
    for (unsigned char c : text)
        chars += (c & 0xC0) != 0x80;
    return static_cast<double>(chars) * 5.2;
}

std::string plot_script(const Timeline& t, const std::string& program, const std::string& svg_path, Window asked)
{
    Bound bound = Bound::none;
    Window shown = detail_window(t, asked, &bound);
    if (shown.from == 0 && shown.to == t.end)
        return detail_script(t, program, svg_path, nullptr);
    Overview overview{t, shown, bound};
    return detail_script(window_of(t, shown), program, svg_path, &overview);
}

}  // namespace timeline
