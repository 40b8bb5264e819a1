#include "terminal_track.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

namespace timeline {

namespace {

// Records in order of time, those from `added` on just added in order of their own:
// merged in, with no copy of the whole run's.
template <class Record, class Earlier>
void in_order(std::vector<Record>& records, size_t added, Earlier earlier)
{
    auto middle = records.begin() + static_cast<long>(added);
    if (std::is_sorted(records.begin(), middle, earlier) && std::is_sorted(middle, records.end(), earlier))
        std::inplace_merge(records.begin(), middle, records.end(), earlier);
    else
        std::stable_sort(records.begin(), records.end(), earlier);
}

bool from_terminal(const Instant& i)
{
    return (i.kind == Kind::signal || i.kind == Kind::tick || i.kind == Kind::taken) &&
           (i.code.empty() || i.code == "SI_KERNEL");
}

// A taking of sig from the terminal stamped before the press at `at`, after `since`
// (the press of sig before it), with nothing else of its thread stamped between it
// and the press: that press's. strace stamps a call from when it began to print it
// but times it from when it let it run, so the taking at the call's end, its start
// and length, can come out before the key that ended the call. Null where none.
// The trace's spans are the first `spans`, in order: the keys' bars come after them.
Instant* taken_before(Timeline& t, size_t spans, std::vector<Instant>::iterator from, long long at, long long since,
                      const std::string& sig)
{
    auto traced_end = t.spans.begin() + static_cast<long>(spans);
    for (auto i = from; i != t.instants.begin() && std::prev(i)->at > since;) {
        --i;
        if (i->kind != Kind::taken || !from_terminal(*i) || i->signal != sig || i->raised_at >= 0)
            continue;
        auto same_thread = [&](int track) { return track == i->track; };
        auto after = std::upper_bound(t.spans.begin(), traced_end, i->at,
                                      [](long long when, const Span& s) { return when < s.start; });
        auto before_press = std::lower_bound(after, traced_end, at,
                                             [](const Span& s, long long when) { return s.start < when; });
        if (std::none_of(i + 1, from, [&](const Instant& j) { return same_thread(j.track); }) &&
            std::none_of(after, before_press, [&](const Span& s) { return same_thread(s.track); }))
            return &*i;
    }
    return nullptr;
}

}  // namespace

std::vector<Typed> typed_from(const std::vector<terminal_run::Keypress>& keys)
{
    std::vector<Typed> out;
    for (const auto& k : keys) {
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(k.at.time_since_epoch()).count();
        out.push_back({us, k.bytes, k.signal});
    }
    return out;
}

std::string key_text(std::string_view bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\n')
            out += "\\n";
        else if (c == 0x7f)
            out += "^?";
        else if (c < 0x20)
            out += {'^', static_cast<char>(c + 0x40)};
        else
            out += static_cast<char>(c);
    }
    return out;
}

void add_terminal(Timeline& t, const std::vector<Typed>& typed)
{
    if (typed.empty())
        return;
    for (auto& s : t.spans)
        ++s.track;
    for (auto& i : t.instants) {
        ++i.track;
        if (i.raised_on >= 0)
            ++i.raised_on;
    }
    t.tracks.insert(t.tracks.begin(), Track{"terminal", -1, 0});

    struct Press {
        long long at;
        std::string text;
        int signal;
    };
    std::vector<Press> presses;
    for (const auto& k : typed) {
        long long at = std::max(0LL, k.at - t.epoch);
        if (at <= t.end)
            presses.push_back({at, key_text(k.bytes), k.signal});
    }
    std::vector<Instant> marks;
    for (const auto& p : presses) {
        std::string label = p.signal ? "typed " + p.text : "typed '" + p.text + "'";
        marks.push_back({.kind = Kind::typed, .track = 0, .label = label, .at = p.at, .text = p.text});
    }

    // A press waits for the next delivery of its signal from the terminal; the
    // presses of that signal before then find it pending and make none.
    size_t spans = t.spans.size();
    std::vector<bool> taken(presses.size());
    std::map<int, long long> last_press;  // of each signal, so far
    for (size_t k = 0; k < presses.size(); ++k) {
        const Press& p = presses[k];
        if (!p.signal)
            continue;
        long long since = last_press.contains(p.signal) ? last_press[p.signal] : -1;
        last_press[p.signal] = p.at;
        if (taken[k])
            continue;
        std::string sig = signal_name(p.signal);
        auto from = std::lower_bound(t.instants.begin(), t.instants.end(), p.at,
                                     [](const Instant& i, long long at) { return i.at < at; });
        Instant* delivered = taken_before(t, spans, from, p.at, since, sig);
        for (auto i = from; !delivered && i != t.instants.end(); ++i)
            if (from_terminal(*i) && i->signal == sig && i->raised_at < 0)
                delivered = &*i;
        // Taken at once where strace stamped it before the press.
        long long end = delivered ? std::max(delivered->at, p.at) : t.end;
        for (size_t j = k + 1; j < presses.size() && presses[j].at < end; ++j)
            if (presses[j].signal == p.signal) {
                taken[j] = true;
                marks[j].label += ": " + sig + " already pending, so no signal of its own";
            }
        marks[k].signal = sig;
        Span s{.kind = Kind::signal_key, .track = 0, .start = p.at, .end = end, .signal = sig};
        if (!delivered) {
            s.label = p.text + ": " + sig + " never delivered";
        } else {
            delivered->raised_at = p.at;
            delivered->raised_by = "its key";
            settle_hold(*delivered);  // pressed before the call that let it in, or after
            long long waited = delivered->at - p.at;
            s.taken = delivered->kind == Kind::taken;
            // Not held, and the thread in a call at the press that its signal ended (or
            // went on through): it came as soon as the kernel could bring it, however
            // late a busy machine let that be.
            bool in_call = delivered->held_by.empty() && std::any_of(t.spans.begin(), t.spans.end(), [&](const Span& c) {
                return c.track == delivered->track &&
                       (c.kind == Kind::sleep || c.kind == Kind::wait || c.kind == Kind::read) && c.start <= p.at &&
                       c.end >= p.at && c.end + 1000 >= delivered->at;
            });
            if (waited < 1000 || in_call)
                s.label = p.text + ": " + sig + (s.taken ? ", taken at once" : ", at once");
            else
                s.label = p.text + ": " + sig + " waited " + seconds_text(waited) + (s.taken ? ", taken" : "");
        }
        t.spans.push_back(std::move(s));
    }
    size_t instants = t.instants.size();
    t.instants.insert(t.instants.end(), marks.begin(), marks.end());
    in_order(t.spans, spans, [](const Span& a, const Span& b) { return a.start < b.start; });
    in_order(t.instants, instants, [](const Instant& a, const Instant& b) { return a.at < b.at; });
}

std::string keys_file(const std::vector<Typed>& typed)
{
    std::string out;
    for (const auto& k : typed) {
        char stamp[40];
        std::snprintf(stamp, sizeof stamp, "%lld.%06lld ", k.at / 1000000, k.at % 1000000);
        std::string sig = k.signal ? signal_name(k.signal) : "-";
        out += stamp + sig + " " + nlohmann::json(k.bytes).dump() + "\n";
    }
    return out;
}

bool read_keys_file(std::string_view text, std::vector<Typed>& out, std::string& why)
{
    out.clear();
    int line_number = 0;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string line(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        ++line_number;
        if (line.empty())
            continue;
        char sig[32];
        long long sec = 0, micro = 0;
        int used = 0;
        size_t dot = line.find('.'), space = line.find(' ');
        bool stamped = dot != std::string::npos && space == dot + 7;  // microseconds, as strace -ttt
        if (!stamped || std::sscanf(line.c_str(), "%lld.%6lld %31s %n", &sec, &micro, sig, &used) != 3 || used == 0)
            return why = "line " + std::to_string(line_number) + ": not SECONDS.MICROS SIGNAL BYTES", false;
        Typed k{.at = sec * 1000000 + micro, .signal = std::strcmp(sig, "-") == 0 ? 0 : signal_number(sig)};
        if (k.signal == 0 && std::strcmp(sig, "-") != 0)
            return why = "line " + std::to_string(line_number) + ": an unknown signal " + sig, false;
        nlohmann::json bytes = nlohmann::json::parse(line.substr(static_cast<size_t>(used)), nullptr, false);
        if (!bytes.is_string())
            return why = "line " + std::to_string(line_number) + ": the bytes are not a JSON string", false;
        k.bytes = bytes.get<std::string>();
        out.push_back(std::move(k));
    }
    return true;
}

}  // namespace timeline
