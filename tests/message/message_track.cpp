#include "message_track.h"

#include <sstream>

namespace message_test {

Track::Track(int rows, int cols) : replay_(rows, cols, harness::find_text(10, U"hello")) {}

Track::~Track() = default;

const std::vector<Shown>& Track::update(const harness::Program& run)
{
    replay_.update(run);
    for (size_t i = shown_.size(); i < replay_.places().size(); ++i)
        shown_.push_back({replay_.places()[i].col, replay_.places()[i].at});
    return shown_;
}

std::string Track::describe() const
{
    std::ostringstream s;
    s << "shown at columns";
    for (const auto& p : shown_)
        s << ' ' << p.col;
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
