// plot_timeline: the gnuplot script that draws a timeline (capture_timelines'
// JSON) as an SVG, on standard output, its data inline (plot_script.h).
//
//   plot_timeline PROGRAM.json OUT.svg | gnuplot

#include <cstdio>
#include <filesystem>
#include <string>

#include "plot_script.h"
#include "timeline.h"
#include "whole_file.h"

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: plot_timeline PROGRAM.json OUT.svg | gnuplot\n");
        return 2;
    }
    std::string json = whole_file::read(argv[1]);
    timeline::Timeline t;
    std::string why;
    if (json.empty() || !timeline::from_trace_events(json, t, why)) {
        std::fprintf(stderr, "plot_timeline: %s: %s\n", argv[1], json.empty() ? "cannot read it" : why.c_str());
        return 1;
    }
    std::string program = std::filesystem::path(argv[1]).stem().string();
    std::fputs(timeline::plot_script(t, program, argv[2]).c_str(), stdout);
    return 0;
}
