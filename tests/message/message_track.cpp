#include "message_track.h"

#include <sstream>

namespace message_test {

std::string Track::describe() const
{
    std::ostringstream s;
    // Each with when it showed: a stall is told from a late start.
    s << "shown at columns (seconds since the start)";
    s.precision(2);
    for (const auto& p : replay_.places())
        s << ' ' << p.col << " (" << std::fixed << harness::seconds(p.at) << ')';
    return s.str();
}

bool went(const std::vector<Shown>& shown, size_t since, int way, size_t n)
{
    if (shown.size() < since + 1 + n)
        return false;
    for (size_t i = since + 1; i < since + 1 + n; ++i)
        if (shown[i].col - shown[i - 1].col != way)
            return false;
    return true;
}

}  // namespace message_test
