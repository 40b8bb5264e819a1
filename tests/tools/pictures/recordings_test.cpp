// Each program's recording in docs/casts: a real asciicast v2 of a few seconds on a
// 24x80 terminal, ending on the screen that docs/screens shows, with the keys' effects
// in it; and its picture rendered from this very recording, small enough for a page.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "cast_file.h"
#include "screen_replay.h"

namespace {

using Rows = std::vector<std::string>;

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Rows without_trailing_empty_rows(Rows rows)
{
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    return rows;
}

Rows still_screen(const std::string& program)
{
    Rows rows;
    std::ifstream in(std::string(SCREENS_DIR) + "/" + program + ".txt");
    for (std::string line; std::getline(in, line);)
        rows.push_back(line);
    return without_trailing_empty_rows(rows);
}

std::vector<harness::Chunk> as_chunks(const casts::Cast& cast)
{
    std::vector<harness::Chunk> out;
    for (const auto& e : cast.events)
        out.push_back({std::chrono::duration_cast<harness::Clock::duration>(std::chrono::duration<double>(e.at)),
                       e.text});
    return out;
}

std::vector<harness::Place> places(const casts::Cast& cast, harness::Finder find)
{
    harness::ScreenReplay replay(cast.height, cast.width, std::move(find));
    replay.feed(as_chunks(cast));
    return replay.places();
}

double seconds(harness::Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Median time between the steps from place `from` to place `to` (indexes).
double median_step(const std::vector<harness::Place>& p, size_t from, size_t to)
{
    std::vector<double> gaps;
    for (size_t i = from + 1; i <= to && i < p.size(); ++i)
        gaps.push_back(seconds(p[i].at - p[i - 1].at));
    if (gaps.empty())
        return 0;
    std::sort(gaps.begin(), gaps.end());
    return gaps[gaps.size() / 2];
}

size_t first_at_col(const std::vector<harness::Place>& p, int col, size_t from = 0)
{
    for (size_t i = from; i < p.size(); ++i)
        if (p[i].col == col)
            return i;
    return p.size();
}

// What the keys did, as the recording shows it.
void ballbox_shows(const casts::Cast& cast)
{
    auto p = places(cast, harness::find_lone(U'o'));
    ASSERT_GE(p.size(), 30u);
    // Diagonal at the start speeds to row 15, column 18; then on row 15 alone.
    size_t turn = 0;
    while (turn < p.size() && !(p[turn].row == 15 && p[turn].col == 18))
        ++turn;
    ASSERT_LT(turn, p.size()) << "never at row 15, column 18";
    for (size_t i = turn; i < p.size(); ++i)
        EXPECT_EQ(p[i].row, 15) << "the rows were not halted at step " << i;
    // Sideways 100 ms a step before column 24, 40 ms after it.
    size_t fast = first_at_col(p, 24, turn);
    ASSERT_LT(fast + 4, p.size());
    EXPECT_NEAR(median_step(p, turn, fast), 0.100, 0.025);
    EXPECT_NEAR(median_step(p, fast + 1, p.size() - 1), 0.040, 0.010);
    // Halted at column 50 for the rest of the recording.
    EXPECT_EQ(p.back().col, 50);
    EXPECT_GE(cast.events.back().at - seconds(p.back().at), 1.0);
}

// "hello" out to column 16, reversed, back to 12; each step `early` seconds apart
// before column 4 and `late` after it.
void message_shows(const casts::Cast& cast, double early, double late, bool halts)
{
    auto p = places(cast, harness::find_text(10, U"hello"));
    size_t out = first_at_col(p, 16);
    ASSERT_LT(out, p.size()) << "never at column 16";
    for (size_t i = 1; i <= out; ++i)
        EXPECT_EQ(p[i].col, p[i - 1].col + 1) << "not moving right at step " << i;
    ASSERT_EQ(p.size(), out + 5) << "not back to column 12 and no further";
    for (size_t i = out + 1; i < p.size(); ++i)
        EXPECT_EQ(p[i].col, p[i - 1].col - 1) << "not moving left at step " << i;
    size_t at4 = first_at_col(p, 4);
    EXPECT_NEAR(median_step(p, 0, at4), early, early / 8);
    EXPECT_NEAR(median_step(p, at4 + 1, p.size() - 1), late, late / 8);
    if (halts) {
        EXPECT_GE(cast.events.back().at - seconds(p.back().at), 1.0);
    }
}

// A line that must come out, and its gap from the one before it (the first:
// from the start of the recording). The recordings are files, so a largest gap
// cannot flake; where the keys set the gap, any.
struct Line {
    std::string text;
    double least_gap = 0;
    double most_gap = any;
    static constexpr double any = 1e9;
};

// The lines in order, each at its gap from the one before.
void lines_show(const casts::Cast& cast, const std::vector<Line>& lines)
{
    std::vector<std::string> texts;
    for (const auto& l : lines)
        texts.push_back(l.text);
    auto at = harness::arrival_times(as_chunks(cast), texts);
    ASSERT_EQ(at.size(), lines.size()) << "not every line, or not in order";
    for (size_t i = 0; i < at.size(); ++i) {
        double gap = seconds(at[i] - (i == 0 ? harness::Clock::duration{} : at[i - 1]));
        EXPECT_GE(gap, lines[i].least_gap) << lines[i].text;
        EXPECT_LE(gap, lines[i].most_gap) << lines[i].text;
    }
}

struct Recording {
    const char* program;
    std::function<void(const casts::Cast&)> shows;
};

const Recording recordings[] = {
    {"countoff",
     [](const casts::Cast& c) {
         // A tick each 0.5 s, the first 0.5 s after the start.
         std::vector<Line> n;
         for (int i = 10; i >= 0; --i)
             n.push_back({std::to_string(i) + " ..", 0.45, 0.6});
         lines_show(c, n);
     }},
    {"ballbox", ballbox_shows},
    {"marquee", [](const casts::Cast& c) { message_shows(c, 0.200, 0.100, true); }},
    {"marquee_sigio", [](const casts::Cast& c) { message_shows(c, 0.200, 0.200, false); }},
    {"marquee_queued", [](const casts::Cast& c) { message_shows(c, 0.200, 0.100, true); }},
    {"intmask",
     [](const casts::Cast& c) {
         // The handler sleeps 2 s between its lines.
         lines_show(c, {{"input: hello"},
                        {"Called with signal 2"},
                        {"done handling signal 2", 1.9, 2.5},
                        {"input: still echoing"}});
     }},
    {"typeback",
     [](const casts::Cast& c) {
         // The quit handler runs inside the interrupt handler's pause, for its full 3 s;
         // that pause, cut short, ends at once after it.
         lines_show(c, {{"You typed: hello"},
                        {"Received signal 2"},
                        {"Received signal 3"},
                        {"Leaving quithandler", 2.9, 3.5},
                        {"Leaving inthandler", 0, 0.5},
                        {"You typed: quit"}});
     }},
    {"userlist", [](const casts::Cast& c) { lines_show(c, {{"alice"}, {"bob"}, {"carol"}}); }},
};

void PrintTo(const Recording& r, std::ostream* os) { *os << r.program; }

class Recordings : public ::testing::TestWithParam<Recording> {
protected:
    std::string cast_path() const { return std::string(CASTS_DIR) + "/" + GetParam().program + ".cast"; }
    std::string svg_path() const { return std::string(CASTS_DIR) + "/" + GetParam().program + ".svg"; }
};

TEST_P(Recordings, AreAsciicastTwoOfAFewSecondsOnTwentyFourByEighty)
{
    casts::Cast cast;
    std::string why;
    ASSERT_TRUE(casts::read_file(cast_path(), cast, why)) << why;
    EXPECT_EQ(cast.width, 80);
    EXPECT_EQ(cast.height, 24);
    ASSERT_GE(cast.events.size(), 2u);
    EXPECT_GE(cast.events.back().at, 1.0);
    EXPECT_LE(cast.events.back().at, 12.0);
}

TEST_P(Recordings, EndOnTheStillScreen)
{
    casts::Cast cast;
    std::string why;
    ASSERT_TRUE(casts::read_file(cast_path(), cast, why)) << why;
    Rows still = still_screen(GetParam().program);
    ASSERT_FALSE(still.empty()) << "no still screen for " << GetParam().program;
    EXPECT_EQ(without_trailing_empty_rows(casts::screen_at(cast, cast.events.back().at)), still);
}

TEST_P(Recordings, ShowWhatTheKeysDo)
{
    casts::Cast cast;
    std::string why;
    ASSERT_TRUE(casts::read_file(cast_path(), cast, why)) << why;
    GetParam().shows(cast);
}

TEST_P(Recordings, PictureIsRenderedFromThisRecording)
{
    casts::Cast cast;
    std::string why;
    ASSERT_TRUE(casts::read_file(cast_path(), cast, why)) << why;
    ASSERT_TRUE(std::filesystem::exists(svg_path())) << svg_path();
    EXPECT_LT(std::filesystem::file_size(svg_path()), 1u << 20);
    std::string svg = read_text(svg_path());
    EXPECT_TRUE(svg.starts_with("<svg ")) << svg.substr(0, 80);
    EXPECT_NE(svg.find("@keyframes"), std::string::npos);
    // Its one animation lasts as long as the recording does.
    const std::string key = "animation-duration:";
    size_t at = svg.find(key);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(svg.find(key, at + 1), std::string::npos) << "more than one animation";
    double duration = std::strtod(svg.c_str() + at + key.size(), nullptr);
    EXPECT_NEAR(duration, cast.events.back().at, 0.001);
    // One frame for each screen the recording passes through: no fewer than its steps.
    size_t frames = 0;
    for (size_t f = svg.find("transform:translateX("); f != std::string::npos;
         f = svg.find("transform:translateX(", f + 1))
        ++frames;
    EXPECT_GE(frames, cast.events.size() / 2);
}

INSTANTIATE_TEST_SUITE_P(Programs, Recordings, ::testing::ValuesIn(recordings),
                         [](const auto& info) { return std::string(info.param.program); });

}  // namespace
