// Writing a timeline as Chrome trace events, and reading it back (timeline.h).
#include "timeline.h"

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <vector>
#include <nlohmann/json.hpp>

namespace timeline {

namespace {

using nlohmann::json;

// One field of a span's or an instant's args, written and read by the one
// description: written wherever its value is not `absent`, or always for the kinds
// `for_kinds` names; read back as `absent` where it is not there.
template <class Record>
struct Field {
    std::function<void(const Record&, json&)> write;
    std::function<void(const json&, Record&)> read;
};

// Builds the writer and the reader from one member pointer, so the two cannot disagree on the name
// or the type. A value of the wrong type makes the reader throw a json exception, which
// from_trace_events turns into its why.
template <class Record, class Value>
Field<Record> field(const char* name, Value Record::*member, Value absent, bool (*for_kinds)(Kind) = nullptr)
{
    return {[=](const Record& r, json& args) {
                // for_kinds replaces the test against absent. A sleep that asked for 0 still gets
                // asked_us: 0, while another kind's value is left out even if it is not 0.
                if (for_kinds ? for_kinds(r.kind) : r.*member != absent)
                    args[name] = r.*member;
            },
            [=](const json& args, Record& r) { r.*member = args.value(name, absent); }};
}

bool sleeps(Kind k) { return k == Kind::sleep; }
// For these kinds false is written out too; a handler or a signal key never has the field and
// reads back as false.
bool may_be_cut_short(Kind k) { return k != Kind::handler && k != Kind::signal_key; }
bool timers(Kind k) { return k == Kind::timer; }

// The names here are the file's format. Because a missing field reads as its absent value without
// an error, renaming one silently loses it from files already written.
const std::vector<Field<Span>> span_fields = {
    field("signal", &Span::signal, std::string{}),
    field("asked_us", &Span::asked, 0LL, sleeps),
    field("cut_short", &Span::cut_short, false, may_be_cut_short),
    field("cut_by", &Span::cut_by, std::string{}),
    field("restarted_after", &Span::restarted_after, std::string{}),
    field("left_by", &Span::left_by, std::string{}),
    field("taken", &Span::taken, false),
};

// Tracks and times use -1 for absent, since 0 is a real track and a real time.
const std::vector<Field<Instant>> instant_fields = {
    field("signal", &Instant::signal, std::string{}),
    field("text", &Instant::text, std::string{}),
    field("held_by", &Instant::held_by, std::string{}),
    field("let_in_by", &Instant::let_in_by, std::string{}),
    field("raised_by", &Instant::raised_by, std::string{}),
    field("raised_on", &Instant::raised_on, -1),
    field("timer", &Instant::timer, std::string{}),
    field("si_code", &Instant::code, std::string{}),
    field("action", &Instant::action, std::string{}),
    field("let_in_at_us", &Instant::let_in_at, -1LL),
    field("raised_at_us", &Instant::raised_at, -1LL),
    field("interval_us", &Instant::interval, 0LL, timers),
    field("value_us", &Instant::value, 0LL, timers),
};

template <class Record>
json args_of(const Record& r, const std::vector<Field<Record>>& fields)
{
    // Starts as an object, not null: a record with no field to write must still give {}, because
    // reading a field from null throws.
    json args = json::object();
    for (const auto& f : fields)
        f.write(r, args);
    return args;
}

template <class Record>
void read_args(const json& args, Record& r, const std::vector<Field<Record>>& fields)
{
    for (const auto& f : fields)
        f.read(args, r);
}

json span_args(const Span& s)
{
    json args = args_of(s, span_fields);
    args["lasted_us"] = s.end - s.start;  // for a reader of the JSON; its end is read from its end's event
    return args;
}

// A timed event of the JSON, made only as it is written: what it is, the span or
// instant it comes from, and the id of an async span or a flow.
enum class Phase : unsigned char { begin, end, async_begin, async_end, instant, flow_from, flow_to };
struct Event {
    long long ts;
    Phase phase;
    unsigned id;
    size_t index;
};

}  // namespace

// Writes the otherData that from_trace_events rebuilds tracks and processes from, then the events
// that name them, then the timed events. Those are first gathered as small records, track by track
// and kind by kind, and put in order of time by one sort at the end.
void write_trace_events(std::ostream& out, const Timeline& t, const std::string& program)
{
    // One event a line, so that a new run reads as a diff.
    bool first = true;
    // The comma goes before every event but the first, as JSON allows none after the last.
    auto put = [&](const json& e) {
        out << (first ? "" : ",\n") << e.dump();
        first = false;
    };
    // One process of the trace events for each of the run's; the terminal's track with the first.
    auto pid_of = [&](int track) { return std::max(0, t.tracks[static_cast<size_t>(track)].process) + 1; };
    json processes = json::array();
    for (const auto& p : t.processes)
        processes.push_back({{"pid", p.pid}, {"name", p.name}});
    json tracks = json::array();
    for (const auto& tr : t.tracks)
        tracks.push_back({{"name", tr.name}, {"thread", tr.thread}, {"depth", tr.depth}, {"process", tr.process}});
    // The real pids, the depths and the trace's end are kept here for reading back; the events
    // carry numbers made from positions in the lists instead.
    json other = {{"program", program}, {"end_us", t.end}, {"processes", std::move(processes)}, {"tracks", std::move(tracks)}};
    out << "{\"displayTimeUnit\": \"ms\",\n\"otherData\": " << other.dump() << ",\n\"traceEvents\": [\n";
    // A pid here is the process's place plus one, not the system's pid, which goes into the name
    // when there are several. A timeline with no processes still gets one, named after the
    // program.
    for (size_t p = 0; p < std::max<size_t>(t.processes.size(), 1); ++p) {
        std::string name = t.processes.size() > 1 ? std::to_string(t.processes[p].pid) + " " + t.processes[p].name
                                                  : program;
        put({{"ph", "M"}, {"name", "process_name"}, {"pid", p + 1}, {"tid", 0}, {"args", {{"name", name}}}});
    }
    for (size_t k = 0; k < t.tracks.size(); ++k) {
        // Track 0 is tid 1, as tid 0 is taken by the process's naming event; the reader subtracts
        // the one again.
        int tid = static_cast<int>(k) + 1;
        int pid = pid_of(static_cast<int>(k));
        put({{"ph", "M"}, {"name", "thread_name"}, {"pid", pid}, {"tid", tid}, {"args", {{"name", t.tracks[k].name}}}});
        put({{"ph", "M"}, {"name", "thread_sort_index"}, {"pid", pid}, {"tid", tid}, {"args", {{"sort_index", tid}}}});
    }

    // Per track, spans opened and closed in nesting order; then all tracks merged by time.
    std::vector<Event> timed;
    // Holds indexes into t.spans for each track, so a span's track must be an index into t.tracks.
    // Signal keys are left out because they need not nest.
    std::vector<std::vector<size_t>> on(t.tracks.size());
    for (size_t k = 0; k < t.spans.size(); ++k)
        if (t.spans[k].kind != Kind::signal_key)
            on[static_cast<size_t>(t.spans[k].track)].push_back(k);
    for (auto& spans : on) {
        // Of two spans that start together the longer comes first and becomes the outer one: 100
        // to 900 goes before 100 to 300.
        std::stable_sort(spans.begin(), spans.end(), [&](size_t a, size_t b) {
            const Span &x = t.spans[a], &y = t.spans[b];
            return x.start != y.start ? x.start < y.start : x.end > y.end;
        });
        std::vector<std::pair<long long, size_t>> open;  // end, span
        auto close_until = [&](long long at) {
            // A span that ends exactly where the next begins is closed first, so the two stand
            // side by side and not one inside the other.
            while (!open.empty() && open.back().first <= at) {
                timed.push_back({open.back().first, Phase::end, 0, open.back().second});
                open.pop_back();
            }
        };
        for (size_t k : spans) {
            const Span& s = t.spans[k];
            close_until(s.start);
            // Begin and end events must nest, so a span is cut to the end of the one around it.
            // Inside a span from 100 to 500, one from 200 to 750 gets its end event at 500, though
            // its lasted_us still says 550.
            long long end = open.empty() ? s.end : std::min(s.end, open.back().first);
            timed.push_back({s.start, Phase::begin, 0, k});
            open.push_back({end, k});
        }
        // Closes what is still open after the track's last span. This counts on no span ending
        // later than t.end, since one without an end event is refused when read back.
        close_until(t.end);
    }
    // A signal key's span may cross another's: an async pair of its own, by id.
    unsigned id = 0;
    for (size_t k = 0; k < t.spans.size(); ++k)
        if (t.spans[k].kind == Kind::signal_key) {
            ++id;
            // Begin is pushed before end, so that a key's span of no length keeps that order
            // through the stable sort.
            timed.push_back({t.spans[k].start, Phase::async_begin, id, k});
            timed.push_back({t.spans[k].end, Phase::async_end, id, k});
        }
    // A signal sent by one call of the trace and taken in by another: an arrow from the one to the other.
    unsigned flow = 0;
    for (size_t k = 0; k < t.instants.size(); ++k) {
        const Instant& i = t.instants[k];
        timed.push_back({i.at, Phase::instant, 0, k});
        // An instant whose sender is on no known track is still written, but without an arrow.
        if (i.raised_on < 0 || i.raised_on >= static_cast<int>(t.tracks.size()))
            continue;
        ++flow;
        timed.push_back({i.raised_at, Phase::flow_from, flow, k});
        timed.push_back({i.at, Phase::flow_to, flow, k});
    }
    // It must be stable: at one time, each track's ends and begins have to stay in the nesting
    // order worked out above.
    std::stable_sort(timed.begin(), timed.end(), [](const Event& a, const Event& b) { return a.ts < b.ts; });

    for (const Event& e : timed) {
        // The phase tells which list the index belongs to: t.instants for these three, t.spans for
        // the rest.
        if (e.phase == Phase::instant || e.phase == Phase::flow_from || e.phase == Phase::flow_to) {
            const Instant& i = t.instants[e.index];
            if (e.phase == Phase::instant) {
                put({{"ph", "i"}, {"s", "t"}, {"name", i.label}, {"cat", name_of(i.kind)}, {"pid", pid_of(i.track)},
                     {"tid", i.track + 1}, {"ts", i.at}, {"args", args_of(i, instant_fields)}});
                continue;
            }
            // Both ends of an arrow carry the same category, name and id, which is how a viewer
            // pairs them.
            json flow_event = {{"cat", "signal"}, {"name", i.signal.empty() ? i.label : i.signal}, {"id", e.id}, {"bp", "e"}};
            int on_track = e.phase == Phase::flow_from ? i.raised_on : i.track;
            flow_event.update({{"ph", e.phase == Phase::flow_from ? "s" : "f"}, {"pid", pid_of(on_track)},
                               {"tid", on_track + 1}, {"ts", e.ts}});
            put(flow_event);
            continue;
        }
        const Span& s = t.spans[e.index];
        switch (e.phase) {
        case Phase::begin:
            put({{"ph", "B"}, {"name", s.label}, {"cat", name_of(s.kind)}, {"pid", pid_of(s.track)}, {"tid", s.track + 1},
                 {"ts", s.start}, {"args", span_args(s)}});
            break;
        case Phase::end:
            // Uses the event's time, not s.end, because only the event knows where the span was
            // cut. The name is repeated so that the reader can check it against the span it
            // closes.
            put({{"ph", "E"}, {"name", s.label}, {"pid", pid_of(s.track)}, {"tid", s.track + 1}, {"ts", e.ts}});
            break;
        default: {
            json async = {{"cat", name_of(s.kind)}, {"name", s.label}, {"id", e.id}, {"pid", pid_of(s.track)},
                          {"tid", s.track + 1}};
            if (e.phase == Phase::async_begin)
                async.update({{"ph", "b"}, {"ts", s.start}, {"args", span_args(s)}});
            else
                async.update({{"ph", "e"}, {"ts", s.end}});
            put(async);
        }
        }
    }
    out << "\n]}\n";
}

std::string to_trace_events(const Timeline& t, const std::string& program)
{
    std::ostringstream out;
    write_trace_events(out, t, program);
    return out.str();
}

// Rebuilds the timeline in one pass over the events. On failure it returns false with the reason
// in why, and out keeps whatever had been read by then, so it is of use only after true.
bool from_trace_events(const std::string& text, Timeline& out, std::string& why)
{
    out = Timeline{};
    try {
        json j = json::parse(text);
        const json& other = j.at("otherData");
        out.end = other.at("end_us").get<long long>();
        for (const auto& tr : other.at("tracks"))
            out.tracks.push_back({tr.at("name").get<std::string>(), tr.at("thread").get<int>(), tr.at("depth").get<int>(),
                                  tr.value("process", 0)});
        // A file without processes reads as having none, and a track without a process as
        // belonging to process 0; the other fields read from otherData must be there.
        for (const auto& p : other.value("processes", json::array()))
            out.processes.push_back({p.at("pid").get<long>(), p.at("name").get<std::string>()});
        // Spans are remembered by index, not by pointer, because out.spans moves its elements as
        // it grows.
        std::map<int, std::vector<size_t>> open;  // by tid
        std::map<long long, size_t> open_async;   // by id
        for (const auto& e : j.at("traceEvents")) {
            std::string ph = e.at("ph").get<std::string>();
            // This has to come before the check of tid, which would refuse a process's naming
            // event for its tid of 0.
            if (ph == "M" || ph == "s" || ph == "f")
                continue;  // the arrows are drawn again from the arrivals' args
            int tid = e.at("tid").get<int>();
            if (tid < 1 || tid > static_cast<int>(out.tracks.size()))
                return why = "an event on no track", false;
            long long ts = e.at("ts").get<long long>();
            // Ends are dealt with before the category and args are looked up: an "E" event is
            // written with neither, and an "e" event without args.
            if (ph == "e") {
                auto it = open_async.find(e.at("id").get<long long>());
                if (it == open_async.end())
                    return why = "an async end that closes no span", false;
                out.spans[it->second].end = ts;
                open_async.erase(it);
                continue;
            }
            if (ph == "E") {
                auto& stack = open[tid];
                // Ends close the innermost open span of their track, so a label that differs from
                // the one on top means the nesting is broken.
                if (stack.empty() || out.spans[stack.back()].label != e.at("name").get<std::string>())
                    return why = "an end that closes no span", false;
                out.spans[stack.back()].end = ts;
                stack.pop_back();
                continue;
            }
            Kind k;
            if (!kind_named(e.at("cat").get<std::string>(), k))
                return why = "an unknown category", false;
            const json& a = e.at("args");
            if (ph == "B" || ph == "b") {
                // The end is set to the start for now and filled in when the matching end event
                // comes.
                Span s{.kind = k, .track = tid - 1, .label = e.at("name").get<std::string>(), .start = ts, .end = ts};
                read_args(a, s, span_fields);
                // Records the index the span will have after the push_back below. An id may be
                // used again once its span has ended, since the end erases it.
                if (ph == "b" && !open_async.try_emplace(e.at("id").get<long long>(), out.spans.size()).second)
                    return why = "two async spans open with one id", false;
                if (ph == "B")
                    open[tid].push_back(out.spans.size());
                out.spans.push_back(std::move(s));
            } else if (ph == "i") {
                Instant i{.kind = k, .track = tid - 1, .label = e.at("name").get<std::string>(), .at = ts};
                read_args(a, i, instant_fields);
                out.instants.push_back(std::move(i));
            } else {
                return why = "an event of phase " + ph, false;
            }
        }
        // A span still open here has just a placeholder for its end, so the whole file is refused.
        for (const auto& [tid, stack] : open)
            if (!stack.empty())
                return why = "a span that never ends: " + out.spans[stack.back()].label, false;
        if (!open_async.empty())
            return why = "a span that never ends: " + out.spans[open_async.begin()->second].label, false;
    } catch (const json::exception& e) {
        return why = e.what(), false;
    }
    // Done after the checks above, since sorting makes the indexes in open and open_async point at
    // other spans. Spans with the same start keep the file's order.
    std::stable_sort(out.spans.begin(), out.spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    return true;
}

}  // namespace timeline
