// plot_timeline: the gnuplot script that draws a timeline (capture_timelines'
// JSON) as an SVG, on standard output, its data inline.
//
//   plot_timeline PROGRAM.json OUT.svg | gnuplot
//
// Time runs across in seconds from the program's start, the tracks down: the main
// flow at the top, each level of handler nesting under it. Spans are boxes with
// their signal or call written under them, instants are marks on their track.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "timeline.h"
#include "timeline_trace.h"

namespace {

using timeline::Kind;

struct Part {
    Kind kind;
    const char* title;  // the key's entry, and how the tests find the part
    const char* style;
};

// Boxes first, so the marks stand on them.
const Part parts[] = {
    {Kind::handler, "handler, from delivery to rt_sigreturn", "boxxyerror fs solid 0.35 lc rgb '#d0602a'"},
    {Kind::wait, "wait (pause, ppoll, sigsuspend)", "boxxyerror fs solid 0.25 lc rgb '#888888'"},
    {Kind::read, "read of standard input", "boxxyerror fs solid 0.35 lc rgb '#2a7ab0'"},
    {Kind::sleep, "sleep", "boxxyerror fs solid 0.6 lc rgb '#7a4ab0'"},
    {Kind::tick, "tick: SIGALRM delivered", "points pt 11 ps 0.9 lc rgb '#d0602a'"},
    {Kind::signal, "other signal delivered", "points pt 9 ps 1.3 lc rgb '#c0202a'"},
    {Kind::send, "signal sent", "points pt 8 ps 1.1 lc rgb '#c0202a'"},
    {Kind::key, "key read", "points pt 5 ps 0.8 lc rgb '#2a7ab0'"},
    {Kind::write, "write to the terminal", "points pt 7 ps 0.35 lc rgb '#208040'"},
    {Kind::timer, "timer set (setitimer)", "points pt 13 ps 1.2 lc rgb '#000000'"},
    {Kind::exit, "end of the program", "points pt 2 ps 1.4 lc rgb '#000000'"},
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

// Deliveries and sends stand over the track's line, the rest on it.
double mark_height(Kind k)
{
    return k == Kind::tick || k == Kind::signal || k == Kind::send ? 0.38 : 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: plot_timeline PROGRAM.json OUT.svg | gnuplot\n");
        return 2;
    }
    std::string json = timeline::read_file(argv[1]);
    timeline::Timeline t;
    std::string why;
    if (json.empty() || !timeline::from_trace_events(json, t, why)) {
        std::fprintf(stderr, "plot_timeline: %s: %s\n", argv[1], json.empty() ? "cannot read it" : why.c_str());
        return 1;
    }
    std::string program = std::filesystem::path(argv[1]).stem().string();
    double span = seconds(t.end);
    // About 200 pixels a second, so 200 ms ticks stay apart; margins fixed in pixels,
    // so a time maps to one place whatever gnuplot would make of the labels.
    const int left = 150, right = 190;
    int width = std::clamp(static_cast<int>(span * 200) + left + right, 900, 1900);
    int height = 170 + 80 * static_cast<int>(t.tracks.size());
    double per_second = (width - left - right) / span;
    double least = 1.5 / per_second;  // the narrowest box: a pixel and a half

    std::printf("set terminal svg size %d,%d dynamic noenhanced font 'sans,10' background 'white'\n", width, height);
    std::printf("set output %s\n", gp_string(argv[2]).c_str());
    std::printf("set title %s\n", gp_string(program + ": signals, handlers and timer, from strace").c_str());
    std::printf("set xlabel 'seconds since the program started'\n");
    std::printf("set lmargin at screen %.6f\nset rmargin at screen %.6f\n", static_cast<double>(left) / width,
                1 - static_cast<double>(right) / width);
    std::printf("set xrange [0:%.6f]\nset mxtics 5\n", span);
    std::printf("set yrange [%.2f:0.7]\n", -static_cast<double>(t.tracks.size()) + 0.45);
    std::printf("set ytics (");
    for (size_t k = 0; k < t.tracks.size(); ++k)
        std::printf("%s%s %d", k ? ", " : "", gp_string(t.tracks[k].name).c_str(), -static_cast<int>(k));
    std::printf(")\nset grid xtics lc rgb '#e4e4e4'\nset key below center horizontal maxcols 3 samplen 2\n");
    std::printf("set tics nomirror\nset style fill border\n");

    // Data blocks: one per part with something in it.
    std::vector<const Part*> shown;
    for (const Part& p : parts) {
        std::string block;
        char row[160];
        if (timeline::is_span(p.kind)) {
            double h = p.kind == Kind::handler ? 0.3 : p.kind == Kind::sleep ? 0.1 : 0.14;
            for (const auto& s : t.spans)
                if (s.kind == p.kind) {
                    double half = std::max((seconds(s.end) - seconds(s.start)) / 2, least / 2);
                    std::snprintf(row, sizeof row, "%.6f %d %.6f %.2f\n", (seconds(s.start) + seconds(s.end)) / 2,
                                  -s.track, half, h);
                    block += row;
                }
        } else {
            for (const auto& i : t.instants)
                if (i.kind == p.kind) {
                    std::snprintf(row, sizeof row, "%.6f %.2f\n", seconds(i.at), -i.track + mark_height(i.kind));
                    block += row;
                }
        }
        if (block.empty())
            continue;
        std::printf("$%s << EOD\n%sEOD\n", timeline::name_of(p.kind), block.c_str());
        shown.push_back(&p);
    }

    // Labels: a delivery's and a send's on a row over the track; a span's inside its
    // box where it fits, else (handlers and sleeps) on a row under the track, with the
    // end's, the timer's and the keys'. A label that would run into one already on
    // its row is left out (the JSON has them all), in that order of placing.
    const double char_px = 5.2;
    using Row = std::vector<std::pair<double, double>>;
    std::vector<Row> under(t.tracks.size()), over(t.tracks.size());
    // One data block for each alignment: centred, from x on, or up to x where the
    // label would otherwise leave the picture.
    enum Align { centred, left_aligned, right_aligned };
    std::string aligned[3];
    auto add = [&](double x, double y, const std::string& text, bool centre, Row& row) {
        double px = x * per_second, w = text.size() * char_px;
        Align align = centre ? centred : px + w > width - left - 12 ? right_aligned : left_aligned;
        double from = align == centred ? px - w / 2 : align == right_aligned ? px - w : px, to = from + w;
        for (auto [a, b] : row)
            if (from < b + 6 && to > a - 6)
                return;
        row.push_back({from, to});
        char head[64];
        std::snprintf(head, sizeof head, "%.6f %.2f ", x, y);
        aligned[align] += head + data_string(text) + "\n";
    };
    for (Kind k : {Kind::signal, Kind::send, Kind::exit, Kind::timer, Kind::key})
        for (const auto& i : t.instants)
            if (i.kind == k) {
                bool up = k == Kind::signal || k == Kind::send;
                add(seconds(i.at), -i.track + (up ? 0.5 : -0.42), i.label, k == Kind::key, up ? over[i.track] : under[i.track]);
            }
    for (const auto& s : t.spans) {
        double mid = (seconds(s.start) + seconds(s.end)) / 2;
        bool fits = (seconds(s.end) - seconds(s.start)) * per_second > s.label.size() * char_px + 8;
        Row inside;
        // A handler's label in the top of its box, clear of a sleep inside it.
        if (fits)
            add(mid, -s.track + (s.kind == Kind::handler ? 0.17 : 0), s.label, true, inside);
        else if (s.kind == Kind::handler || s.kind == Kind::sleep)
            add(mid, -s.track - 0.42, s.label, true, under[s.track]);
    }
    const char* names[] = {"centred", "left", "right"};
    for (int k = 0; k < 3; ++k)
        std::printf("$%s << EOD\n%sEOD\n", names[k], aligned[k].c_str());

    std::printf("plot ");
    for (const Part* p : shown) {
        const char* cols = timeline::is_span(p->kind) ? "1:2:3:4" : "1:2";
        std::printf("$%s using %s with %s title %s, \\\n     ", timeline::name_of(p->kind), cols, p->style,
                    gp_string(p->title).c_str());
    }
    std::printf("$centred using 1:2:3 with labels font ',8' notitle");
    if (!aligned[left_aligned].empty())
        std::printf(", \\\n     $left using 1:2:3 with labels left offset -0.3,0 font ',8' notitle");
    if (!aligned[right_aligned].empty())
        std::printf(", \\\n     $right using 1:2:3 with labels right offset 0.3,0 font ',8' notitle");
    std::printf("\n");
    return 0;
}
