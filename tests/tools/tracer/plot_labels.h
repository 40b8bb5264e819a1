#pragma once
// The labels a timeline's gnuplot script writes (plot_script.h), read back from
// the script as gnuplot reads them, with where each stands in the picture.

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace timeline_checks {

struct ScriptLabel {
    double x = 0, y = 0;  // seconds across; pixels down from the plot's top, negated
    std::string text;
    std::string align;    // "centred", "left", "right": the data block it is in
    std::string what;     // the kind of event it labels
    long long from = 0, to = 0;
    int count = 0;
};

// The picture's geometry, from the script's settings.
struct Geometry {
    int width = 0, height = 0;
    double left = 0, right = 0;  // the plot's edges, as fractions of the width
    double span = 0;             // seconds across
    double plot_width() const { return width * (right - left); }
};

inline Geometry geometry(const std::string& script)
{
    Geometry g;
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);) {
        std::sscanf(line.c_str(), "set terminal svg size %d,%d", &g.width, &g.height);
        std::sscanf(line.c_str(), "set lmargin at screen %lf", &g.left);
        std::sscanf(line.c_str(), "set rmargin at screen %lf", &g.right);
        std::sscanf(line.c_str(), "set xrange [0:%lf]", &g.span);
    }
    return g;
}

inline std::vector<ScriptLabel> script_labels(const std::string& script)
{
    std::vector<ScriptLabel> out;
    std::istringstream in(script);
    std::string block;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("$") && line.ends_with(" << EOD")) {
            block = line.substr(1, line.find(' ') - 1);
            continue;
        }
        if (line == "EOD") {
            block.clear();
            continue;
        }
        if (block != "centred" && block != "left" && block != "right")
            continue;
        ScriptLabel l;
        l.align = block;
        size_t open = line.find('"');
        size_t close = open;
        for (size_t i = open + 1; i < line.size(); ++i) {
            if (line[i] == '\\') {
                l.text += line[++i];
            } else if (line[i] == '"') {
                close = i;
                break;
            } else {
                l.text += line[i];
            }
        }
        std::istringstream head(line.substr(0, open)), tail(line.substr(close + 1));
        head >> l.x >> l.y;
        tail >> l.what >> l.from >> l.to >> l.count;
        out.push_back(l);
    }
    return out;
}

}  // namespace timeline_checks
