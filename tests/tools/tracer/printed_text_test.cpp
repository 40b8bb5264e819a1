// What the tracer prints when a run ends: a short text whole; a long one as its
// first lines, its last, and a line for each stretch between saying how many lines
// it left out, when, and where the whole text is, in counts that add up to the
// file's, which keeps every line. --from and --to pick the stretch after the first
// line. On texts made up, at the bounds, and on the real tracer.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "printed_text.h"
#include "program_run.h"
#include "text_lines.h"
#include "tracer_runs.h"
#include "whole_file.h"

using namespace std::chrono_literals;

namespace {

using timeline::Window;

std::string time_of(const std::string& line)
{
    size_t at = line.find_first_not_of(' ');
    return line.substr(at, line.find(' ', at) - at);
}

// A stretch of the printed text: lines of the whole text printed, or a line
// saying how many it left out (and why, if it says), with their first and last times.
struct Stretch {
    bool printed;
    size_t lines;
    std::string why = "";
    std::string first = "", last = "";
    bool operator==(const Stretch& o) const { return printed == o.printed && lines == o.lines && why == o.why; }
};

std::ostream& operator<<(std::ostream& out, const Stretch& s)
{
    return out << (s.printed ? "printed " : "left out ") << s.lines << s.why << " (" << s.first << " to " << s.last << ")";
}

Stretch printed(size_t lines) { return {true, lines}; }
Stretch left_out(size_t lines, const std::string& why = "") { return {false, lines, why}; }

// The printed text read against the whole: each line either the whole's next, or
// one saying how many lines it left out there, its times those of the first and
// last of them. Every line of the whole accounted for, once, in order.
std::vector<Stretch> stretches(const std::string& printed_text, const std::string& whole, const std::string& program,
                               const std::string& path)
{
    std::vector<std::string> shown = harness::lines_of(printed_text), all = harness::lines_of(whole);
    const std::string head = program + ": ", foot = "; the whole text is in " + path;
    const std::regex said(R"((\d+) lines? left out here, (?:at ([0-9.]+)|([0-9.]+) to ([0-9.]+)) s(, before --from|, after --to)?)");
    std::vector<Stretch> out;
    size_t k = 0;
    for (const auto& line : shown) {
        if (k < all.size() && line == all[k]) {
            if (out.empty() || !out.back().printed)
                out.push_back({true, 0, "", k > 0 ? time_of(line) : ""});
            out.back().lines++;
            out.back().last = k > 0 ? time_of(line) : "";
            ++k;
            continue;
        }
        std::smatch m;
        std::string middle = line.starts_with(head) && line.ends_with(foot)
                                 ? line.substr(head.size(), line.size() - head.size() - foot.size())
                                 : "";
        if (!std::regex_match(middle, m, said)) {
            ADD_FAILURE() << "printed a line that is neither the text's next (line " << k + 1 << ") nor one saying what was left out:\n"
                          << line;
            return out;
        }
        size_t n = std::stoul(m[1]);
        if (k + n > all.size() || n == 0 || (n == 1) != m[2].matched) {
            ADD_FAILURE() << "says " << n << " left out at line " << k + 1 << " of " << all.size() << ": " << line;
            return out;
        }
        Stretch s{false, n, m[5], m[2].matched ? m[2].str() : m[3].str(), m[2].matched ? m[2].str() : m[4].str()};
        EXPECT_EQ(s.first, time_of(all[k])) << "the first line left out is at another time: " << line;
        EXPECT_EQ(s.last, time_of(all[k + n - 1])) << "the last line left out is at another time: " << line;
        out.push_back(s);
        k += n;
    }
    EXPECT_EQ(k, all.size()) << "lines of the text neither printed nor said left out";
    return out;
}

// A text as write_text writes it: its first line, then one line a millisecond.
std::string text_of(size_t lines)
{
    std::string text = "ticker: one line per event, seconds since it started, indented by handler depth\n";
    char line[64];
    for (size_t k = 1; k < lines; ++k) {
        std::snprintf(line, sizeof line, "%8.3f  %sSIGALRM delivered (timer)\n", k / 1e3, k % 3 ? "" : "  ");
        text += line;
    }
    return text;
}

std::string print(const std::string& text, Window asked = {})
{
    std::istringstream in(text);
    std::ostringstream out;
    timeline::print_text(in, out, "ticker", "out/ticker.txt", asked);
    return out.str();
}

using Stretches = std::vector<Stretch>;

// Up to printed_whole lines the text is printed whole; one more, and its head, the
// one line left out said, and its tail; a long one the same, its head and tail as long.
TEST(PrintedText, AShortTextIsPrintedWholeALongOneItsHeadAndTail)
{
    for (size_t n : {size_t{1}, size_t{2}, timeline::printed_whole})
        EXPECT_EQ(print(text_of(n)), text_of(n)) << n << " lines";

    std::string text = text_of(timeline::printed_whole + 1), shown = print(text);
    EXPECT_EQ(stretches(shown, text, "ticker", "out/ticker.txt"),
              (Stretches{printed(timeline::printed_head), left_out(1), printed(timeline::printed_tail)}))
        << shown;
    EXPECT_NE(shown.find("\nticker: 1 line left out here, at 0.150 s; the whole text is in out/ticker.txt\n"),
              std::string::npos) << shown;

    text = text_of(10000), shown = print(text);
    EXPECT_EQ(stretches(shown, text, "ticker", "out/ticker.txt"),
              (Stretches{printed(timeline::printed_head), left_out(9800), printed(timeline::printed_tail)}));
    EXPECT_NE(shown.find("\nticker: 9800 lines left out here, 0.150 to 9.949 s; the whole text is in out/ticker.txt\n"),
              std::string::npos) << shown;
}

// --from and --to: after the text's first line, the lines from --from on, as far
// as --to or printed_head - 1 lines; the tail as before; each stretch left out
// said as before --from or after --to where it is.
TEST(PrintedText, FromAndToPickTheLinesPrintedAfterTheFirst)
{
    const std::string text = text_of(10001);  // 1 ms to 10 s
    const size_t head = timeline::printed_head, tail = timeline::printed_tail;
    struct Case {
        Window asked;
        Stretches expected;
    };
    const Case cases[] = {
        {{5000000, 5050000}, {printed(1), left_out(4999, ", before --from"), printed(51), left_out(4900, ", after --to"), printed(tail)}},
        {{5000000, -1}, {printed(1), left_out(4999, ", before --from"), printed(head - 1), left_out(10001 - tail - 4999 - head), printed(tail)}},
        {{0, 50000}, {printed(51), left_out(10001 - tail - 51, ", after --to"), printed(tail)}},
        // Where the stretch falls in the tail, or past the end, the tail alone.
        {{9980000, -1}, {printed(1), left_out(10001 - tail - 1, ", before --from"), printed(tail)}},
        {{20000000, -1}, {printed(1), left_out(10001 - tail - 1, ", before --from"), printed(tail)}},
        // No line between --from and --to: what lies before and after said apart.
        {{5000200, 5000700}, {printed(1), left_out(5000, ", before --from"), left_out(4950, ", after --to"), printed(tail)}},
    };
    for (const auto& c : cases) {
        std::string shown = print(text, c.asked);
        EXPECT_EQ(stretches(shown, text, "ticker", "out/ticker.txt"), c.expected)
            << "--from " << c.asked.from << " --to " << c.asked.to << ":\n" << shown;
    }
    // A short text is printed whole whatever the stretch asked.
    EXPECT_EQ(print(text_of(timeline::printed_whole), {50000, 60000}), text_of(timeline::printed_whole));
}

// The printed text on the tracer's own terminal: from its first line to the blank
// line before it says what it wrote.
std::string printed_by(harness::Program& run, const std::string& program, const std::string& path)
{
    std::string written = "\n\n" + path + " and ";
    auto normal = [&] { return std::regex_replace(run.terminal_output(), std::regex("\r\n"), "\n"); };
    run.wait_for([&] {
        std::string out = normal();
        size_t at = out.find(written);
        return at != std::string::npos && out.find('\n', at + written.size()) != std::string::npos;
    }, 10s);
    std::string out = normal();
    size_t from = out.find(program + ": one line per event"), to = out.find(written);
    if (from == std::string::npos || to == std::string::npos || to < from) {
        ADD_FAILURE() << "no text printed; the terminal got:\n" << out.substr(out.size() > 20000 ? out.size() - 20000 : 0);
        return "";
    }
    return out.substr(from, to + 1 - from);
}

// signal_loop under the tracer, its arguments these; what it printed and its file.
struct Traced {
    tracer_runs::OutDir out{"tracer-printed"};
    std::string path = (out.path / "signal_loop.txt").string();
    std::string printed, whole;

    explicit Traced(std::vector<std::string> args)
    {
        harness::Options o = tracer_runs::tracer(out, {harness::program_path("signal_loop")});
        o.args.insert(o.args.end(), args.begin(), args.end());
        harness::Program run("signal-tracer", o);
        auto end = run.wait_exit(60s);
        EXPECT_TRUE(end && end->exited && end->status == 0) << run.stderr_output();
        printed = printed_by(run, "signal_loop", path);
        whole = whole_file::read(path);
    }
};

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A short run is printed whole; a run of a few thousand signals as its head, the
// lines left out said, and its tail, which ends as the run did; the file whole.
TEST(PrintedText, TheTracerPrintsAShortRunWholeALongOneItsHeadAndTail)
{
    Traced few({"raise", "10"});
    EXPECT_EQ(few.printed, few.whole);
    EXPECT_EQ(few.printed.find("left out"), std::string::npos) << few.printed;

    Traced many({"raise", "3000"});
    std::vector<std::string> all = harness::lines_of(many.whole);
    EXPECT_EQ(count(many.whole, "  sends SIGUSR1\n"), 3000u) << "the file keeps every line";
    EXPECT_EQ(count(many.whole, "  SIGUSR1 delivered; raised by the main flow's kill at "), 3000u);
    EXPECT_EQ(count(many.whole, "    SIGUSR1 handler: "), 3000u);
    ASSERT_FALSE(all.empty());
    EXPECT_TRUE(all.back().ends_with("  exited with 0")) << all.back();
    EXPECT_EQ(stretches(many.printed, many.whole, "signal_loop", many.path),
              (Stretches{printed(timeline::printed_head), left_out(all.size() - timeline::printed_whole),
                         printed(timeline::printed_tail)}))
        << many.printed;
    EXPECT_TRUE(many.printed.ends_with(all.back() + "\n")) << "its end, with its status";
}

// With --from and --to the tracer prints the lines of that stretch after the
// first, what it left out before and after said so, and the tail. Every line of
// the stretch, and none beside: those left out end before it and begin after it
// (a busy machine may have let no event begin in it).
TEST(PrintedText, TheTracerPrintsTheStretchAskedFor)
{
    tracer_runs::OutDir out{"tracer-printed"};
    std::string path = (out.path / "signal_loop.txt").string();
    harness::Program run("signal-tracer", tracer_runs::tracer_args(out, {"--from", "1", "--to", "1.03", "--",
                                                                         harness::program_path("signal_loop"), "tick", "2000"}));
    auto end = run.wait_exit(60s);
    ASSERT_TRUE(end && end->exited && end->status == 0) << run.stderr_output();
    std::string shown = printed_by(run, "signal_loop", path), whole = whole_file::read(path);
    EXPECT_EQ(count(whole, "  SIGALRM delivered (timer)"), 2000u) << "the file keeps every tick";
    auto s = stretches(shown, whole, "signal_loop", path);
    ASSERT_TRUE(s.size() == 5 ? s[2].printed : s.size() == 4) << shown;
    EXPECT_EQ(s.front(), printed(1));
    const Stretch &before = s[1], &after = s[s.size() - 2];
    EXPECT_TRUE(!before.printed && before.why == ", before --from") << before;
    EXPECT_LT(std::stod(before.last), 1.0);
    EXPECT_TRUE(!after.printed && after.why == ", after --to") << after;
    EXPECT_GT(std::stod(after.first), 1.03);
    EXPECT_EQ(s.back(), printed(timeline::printed_tail));
}

}  // namespace
