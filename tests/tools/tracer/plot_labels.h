#pragma once
// The labels a timeline's gnuplot script writes (plot_script.h), read back from
// the script as gnuplot reads them, with where each stands in the picture.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "plot_script.h"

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

// Every label of the script inside the plot across, and none running into another.
inline void expect_labels_apart(const std::string& script)
{
    Geometry g = geometry(script);
    ASSERT_GT(g.width, 0);
    ASSERT_GT(g.span, 0);
    std::vector<ScriptLabel> labels = script_labels(script);
    struct Box {
        double x0, x1, y0, y1;
        const ScriptLabel* label;
    };
    std::vector<Box> boxes;
    for (const auto& l : labels) {
        double px = l.x / g.span * g.plot_width(), w = timeline::label_width(l.text);
        double x0 = l.align == "centred" ? px - w / 2 : l.align == "right" ? px - w : px;
        boxes.push_back({x0, x0 + w, -l.y - timeline::label_height / 2, -l.y + timeline::label_height / 2, &l});
        EXPECT_GE(x0, -1) << l.text << " leaves the plot on the left";
        EXPECT_LE(x0 + w, g.plot_width() + 1) << l.text << " leaves the plot on the right";
    }
    for (size_t a = 0; a < boxes.size(); ++a)
        for (size_t b = a + 1; b < boxes.size(); ++b) {
            const Box &p = boxes[a], &q = boxes[b];
            bool overlap = p.x0 < q.x1 && q.x0 < p.x1 && p.y0 < q.y1 && q.y0 < p.y1;
            EXPECT_FALSE(overlap) << "\"" << p.label->text << "\" and \"" << q.label->text << "\" overlap";
        }
}

}  // namespace timeline_checks
