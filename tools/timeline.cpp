// The names of the kinds of event, shared by the reader, the writer and the pictures.
#include "timeline.h"

#include <cstdio>
#include <iterator>

namespace timeline {

namespace {

// Indexed by Kind's value: the order must be that of the enumerators, and a new kind needs its
// name at the same place, or name_of and kind_named give wrong answers.
const char* const kind_names[] = {"handler", "sleep", "wait",  "read", "signal_key", "signal", "tick", "key",
                                  "write",   "timer", "send",  "exit", "stop",       "typed"};

}  // namespace

const char* name_of(Kind k) { return kind_names[static_cast<int>(k)]; }

// Leaves k as it was when no name matches.
bool kind_named(std::string_view name, Kind& k)
{
    for (size_t i = 0; i < std::size(kind_names); ++i)
        if (name == kind_names[i]) {
            k = static_cast<Kind>(i);
            return true;
        }
    return false;
}

// Relies on the enum listing the spans first, with signal_key the last of them.
bool is_span(Kind k) { return k <= Kind::signal_key; }

std::string seconds_text(long long us)
{
    char buf[32];
    // Whole seconds go first, so 2000000 gives "2 s" and not "2.00 s", and 0 gives "0 s"; 190000
    // then gives "190 ms" and 2540000 "2.54 s".
    if (us % 1000000 == 0)
        std::snprintf(buf, sizeof buf, "%lld s", us / 1000000);
    else if (us < 1000000)
        std::snprintf(buf, sizeof buf, "%.0f ms", us / 1000.0);
    else
        std::snprintf(buf, sizeof buf, "%.2f s", us / 1e6);
    return buf;
}

std::string delivery_label(const Instant& delivery)
{
    std::string label = delivery.signal;
    const std::string& by = delivery.held_by;
    if (!by.empty())
        label += ", held till " + by + (by == "the main flow" ? " let it in" : " returned");
    if (delivery.code == "SI_ASYNCIO")
        label += " (the read completed)";
    return label;
}

std::string timer_period(const Instant& timer)
{
    // Tested before the comparison with interval, since 0 and 0 are equal too and would read "0
    // s". A zero value disarms the timer whatever its interval.
    if (timer.value == 0)
        return "off";
    if (timer.interval == timer.value)
        return seconds_text(timer.interval);
    if (timer.interval == 0)
        return "once, in " + seconds_text(timer.value);
    return "in " + seconds_text(timer.value) + ", then every " + seconds_text(timer.interval);
}

}  // namespace timeline
