#include "printed_text.h"

#include <cmath>
#include <cstdlib>

namespace timeline {

namespace {

// A line's time as the text writes it, to the millisecond, in microseconds; -1 for
// a line that begins with none (the first, which says what the lines are).
long long time_of(const std::string& line)
{
    char* end = nullptr;
    double s = std::strtod(line.c_str(), &end);
    if (end == line.c_str() || *end != ' ')
        return -1;
    return std::llround(s * 1000) * 1000;
}

}  // namespace

void print_text(std::istream& whole, std::ostream& out, const std::string& program, const std::string& path,
                Window asked)
{
    // A first reading finds how many lines there are, and the stretch printed after
    // the first line: [from, to), from the first line at or after --from, at most
    // printed_head - 1 lines, none past --to. Read twice, the text is never held whole.
    size_t n = 0, from = 0, to = 0;
    bool stopped_by_to = false;
    std::string line;
    for (long long last = -1; std::getline(whole, line); ++n) {
        long long at = time_of(line);
        last = at >= 0 ? at : last;
        if (n == 0 || last < 0)
            continue;
        if (from == 0 && last >= asked.from)
            from = to = n;
        if (from != 0 && to == n && to - from < printed_head - 1) {
            if (asked.to >= 0 && last > asked.to)
                stopped_by_to = true;
            else
                ++to;
        }
    }
    if (from == 0)
        from = to = n;  // no line at or after --from
    whole.clear();
    whole.seekg(0);
    if (n <= printed_whole) {
        while (std::getline(whole, line))
            out << line << '\n';
        return;
    }
    size_t tail = n - printed_tail;
    auto shown = [&](size_t i) { return i == 0 || (i >= from && i < to) || i >= tail; };
    // The lines left out, a stretch at a time: one ends where a printed line comes,
    // and where the stretch from --from begins or ends, so that each is said of
    // lines all before --from, or all after --to, or neither.
    size_t left = 0, left_from = 0;
    long long first_at = -1, last_at = -1;
    auto say_left_out = [&] {
        if (left == 0)
            return;
        std::string why = asked.from > 0 && left_from < from ? ", before --from"
                          : stopped_by_to && left_from >= to ? ", after --to"
                                                             : "";
        out << program << ": " << left << (left == 1 ? " line" : " lines") << " left out here, "
            << (left == 1 ? "at " + moment(first_at) : moment(first_at) + " to " + moment(last_at)) << " s" << why
            << "; the whole text is in " << path << '\n';
        left = 0;
    };
    long long last = -1;
    for (size_t i = 0; std::getline(whole, line); ++i) {
        long long at = time_of(line);
        last = at >= 0 ? at : last;
        if (shown(i) || i == from || i == to)
            say_left_out();
        if (shown(i)) {
            out << line << '\n';
            continue;
        }
        if (left++ == 0) {
            left_from = i;
            first_at = last;
        }
        last_at = last;
    }
    say_left_out();
}

}  // namespace timeline
