// The names of the kinds of event, shared by the reader, the writer and the pictures.
#include "timeline.h"

#include <iterator>

namespace timeline {

namespace {

const char* const kind_names[] = {"handler", "sleep", "wait", "read", "signal", "tick",
                                  "key",     "write", "timer", "send", "exit"};

}  // namespace

const char* name_of(Kind k) { return kind_names[static_cast<int>(k)]; }

bool kind_named(std::string_view name, Kind& k)
{
    for (size_t i = 0; i < std::size(kind_names); ++i)
        if (name == kind_names[i]) {
            k = static_cast<Kind>(i);
            return true;
        }
    return false;
}

bool is_span(Kind k) { return k <= Kind::read; }

}  // namespace timeline
