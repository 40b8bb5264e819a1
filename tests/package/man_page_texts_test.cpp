// Every text a manual page quotes as the program's own ("..." in the rendered page,
// an italic word inside standing for any text: a number, a line, a reason) is what
// the real program writes, blanks included: found in its output with no blank just
// before or after it that the page leaves out. Each program runs through the ways
// that make it write its texts: a plain run, its signals, and the faults that make
// it report.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "fault_injection.h"
#include "program_run.h"

using namespace std::chrono_literals;
using harness::Input;
using harness::Options;
using harness::Output;
using harness::Program;

namespace {

constexpr int cannot_sandbox = 77;

struct Quote {
    std::string shown;    // as the reader sees it, placeholders in <>
    std::string pattern;  // a regular expression for it
};

std::string escaped(char c)
{
    static const std::string special = "\\^$.|?*+()[]{}";
    return special.find(c) != std::string::npos ? std::string{'\\', c} : std::string{c};
}

// One rendered line, the overstrikes of grotty's old-style output read back:
// "_\bx" is an italic x, "x\bx" a bold one.
struct Cell {
    char c;
    bool italic;
};

std::vector<Cell> cells_of(const std::string& line)
{
    std::vector<Cell> cells;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        bool italic = false;
        while (i + 2 < line.size() && line[i + 1] == '\b') {
            italic = italic || (c == '_' && line[i + 2] != '_');
            c = line[i + 2];
            i += 2;
        }
        cells.push_back({c, italic});
    }
    return cells;
}

// The quotes of one page, rendered with lines long enough to hold a paragraph whole,
// so no quote is broken or stretched by the filling.
std::vector<Quote> page_quotes(const std::string& page, std::string& trouble)
{
    std::vector<Quote> quotes;
    std::string command = "groff -man -Tascii -P-c -rLL=5000n -rHY=0 '" + page + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        trouble = "cannot run groff";
        return quotes;
    }
    std::string text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    if (pclose(pipe) != 0)
        trouble = "groff failed: " + text;

    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        auto cells = cells_of(text.substr(start, end - start));
        bool inside = false;
        Quote q;
        for (size_t i = 0; i < cells.size(); ++i) {
            const Cell& cell = cells[i];
            if (cell.c == '"' && !cell.italic) {
                if (inside)
                    quotes.push_back(q);
                inside = !inside;
                q = {};
            } else if (inside && cell.italic && cell.c != ' ') {
                q.shown += '<';
                while (i < cells.size() && cells[i].italic && cells[i].c != ' ' && cells[i].c != '"')
                    q.shown += cells[i++].c;
                --i;
                q.shown += '>';
                q.pattern += "\\S(?:.*\\S)?";  // some text, blanks inside it only
            } else if (inside) {
                q.shown += cell.c;
                q.pattern += escaped(cell.c);
            }
        }
        if (inside)
            trouble += "a quote left open in: " + text.substr(start, end - start) + "\n";
    }
    return quotes;
}

// Whether the quote stands in the output with no blank just outside it.
bool written(const Quote& q, const std::string& output)
{
    const std::regex re(q.pattern + "(?! )");
    for (size_t i = 0; i < output.size(); ++i) {
        if (i > 0 && output[i - 1] == ' ')
            continue;
        if (std::regex_search(output.begin() + static_cast<long>(i), output.end(), re,
                              std::regex_constants::match_continuous))
            return true;
    }
    return false;
}

size_t lines(const std::string& s)
{
    return static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
}

// One way to run a program: its options and what the test does while it runs.
struct Way {
    std::string name;
    std::function<Options()> options;
    std::function<void(Program&)> drive = [](Program&) {};
};

struct PageCase {
    std::string program;
    std::string page;  // under the source tree
    std::vector<Way> ways;
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.program; }

Options with_env(Options o, std::vector<std::string> env)
{
    o.env.insert(o.env.end(), env.begin(), env.end());
    return o;
}

Options failing(const std::string& program, const std::string& call, const std::string& when,
                const std::string& error, Options base = {}, std::vector<std::string> paths = {})
{
    return harness::under_strace(program, {"trace=" + call, "inject=" + call + ":error=" + error + ":when=" + when},
                                 base, {.paths = paths});
}

// userlist on a login-record file of the test's choosing, in a namespace of its own;
// redirect is for the shell that starts it.
Options userlist_in_sandbox(const std::vector<std::string>& file, const std::string& redirect)
{
    Options o{.output = Output::pipe, .env = {"TZ=UTC"}};
    o.program_path = "/bin/sh";
    o.args = {"-c", "exec \"$0\" \"$@\" " + redirect, harness::program_path("utmp_sandbox")};
    o.args.insert(o.args.end(), file.begin(), file.end());
    o.args.insert(o.args.end(), {harness::program_path("userlist"), "userlist"});
    return o;
}

// Waits until standard output holds n lines.
void wait_lines(Program& run, size_t n)
{
    ASSERT_TRUE(run.wait_for([&] { return lines(run.stdout_output()) >= n; }, 15s))
        << "waited for " << n << " lines of output: " << run.stdout_output();
}

const Options line_pipes{.input = Input::pipe, .output = Output::pipe};

// A curses program with its standard output in a file: refused at once.
Way output_not_a_terminal(const std::string& program)
{
    return {"output_not_a_terminal", [program] { return harness::redirected(program, "> /dev/null"); }};
}

std::vector<PageCase> cases()
{
    return {
        {"countoff", "countdown/countoff.1",
         {{"whole_count", [] { return Options{.output = Output::pipe}; }},
          {"full_output", [] { return harness::redirected("countoff", "> /dev/full", {.output = Output::pipe}); }},
          {"timer_refused", [] { return failing("countoff", "setitimer", "1", "EINVAL", {.output = Output::pipe}); }},
          {"handler_refused", [] {
               return with_env({.output = Output::pipe},
                               [] {
                                   auto env = harness::preload(FAIL_SIGNAL_LIBRARY);
                                   env.push_back("FAIL_SIGNAL=" + std::to_string(SIGALRM));
                                   return env;
                               }());
           }}}},
        {"intmask", "signals/intmask.1",
         {{"line_and_interrupt", [] { return line_pipes; },
           [](Program& run) {
               run.send("hello\n");
               wait_lines(run, 1);
               run.kill(SIGINT);
               wait_lines(run, 3);
               run.close_input();
           }},
          {"full_output", [] { return harness::redirected("intmask", "> /dev/full", line_pipes); },
           [](Program& run) { run.send("hello\n"); }},
          {"input_a_directory", [] { return harness::redirected("intmask", "< /", {.output = Output::pipe}); }},
          {"handler_refused", [] { return with_env({.output = Output::pipe}, harness::preload(FAIL_SIGACTION_LIBRARY)); }}}},
        {"typeback", "signals/typeback.1",
         {{"message_and_both_signals", [] { return line_pipes; },
           [](Program& run) {
               wait_lines(run, 2);  // the blank line and the prompt
               run.send("hello\n");
               wait_lines(run, 5);  // the echo and the next prompt
               run.kill(SIGINT);
               wait_lines(run, 6);
               run.kill(SIGQUIT);  // during the interrupt handler's pause
               wait_lines(run, 9);  // both handlers' lines
               run.send("quit\n");
           }},
          {"full_output", [] { return harness::redirected("typeback", "> /dev/full", line_pipes); }},
          {"input_a_directory", [] { return harness::redirected("typeback", "< /", {.output = Output::pipe}); }}}},
        {"userlist", "logins/userlist.1",
         {{"no_record_file", [] { return userlist_in_sandbox({"--missing"}, ""); }},
          {"full_output", [] { return userlist_in_sandbox({"--file", LOGINS_FIXTURES_DIR "/sessions.utmp"}, "> /dev/full"); }}}},
        {"marquee_queued", "message/marquee_queued.1",
         {{"one_read_fails",
           [] { return failing("marquee_queued", "read", "2", "EIO", {}, {"/dev/stdin"}); },
           [](Program& run) {
               ASSERT_TRUE(run.wait_for([&] { return run.row(10).find_first_not_of(' ') != std::string::npos; }, 10s))
                   << run.screen();
               run.send("x");  // a key that does nothing, for the read that fails
               ASSERT_TRUE(run.wait_for([&] { return lines(run.stderr_output()) >= 1; }, 10s)) << run.screen();
               run.send("Q");
           }},
          {"reads_never_queued", [] { return failing("marquee_queued", "clone3", "1+", "EAGAIN"); }},
          output_not_a_terminal("marquee_queued")}},
        {"ballbox", "ball/ballbox.1", {output_not_a_terminal("ballbox")}},
        {"marquee", "message/marquee.1", {output_not_a_terminal("marquee")}},
        {"marquee_sigio", "message/marquee_sigio.1", {output_not_a_terminal("marquee_sigio")}},
        {"signal-tracer", "tools/tracer/signal-tracer.1",
         {{"cannot_start", [] { return Options{.args = {"--", "/nonexistent"}, .output = Output::pipe}; }}}},
    };
}

class ManPageTexts : public testing::TestWithParam<PageCase> {};

TEST_P(ManPageTexts, EveryQuotedTextIsWhatTheProgramWrites)
{
    const PageCase& c = GetParam();
    std::string trouble;
    auto quotes = page_quotes(SUITE_SOURCE_DIR "/" + c.page, trouble);
    ASSERT_EQ(trouble, "");
    ASSERT_FALSE(quotes.empty()) << c.page << " quotes nothing of the program's own";

    std::string output;
    for (const Way& r : c.ways) {
        Program run(c.program, r.options());
        r.drive(run);
        auto end = run.wait_exit(20s);
        ASSERT_TRUE(end) << r.name << ": still running; stdout: " << run.stdout_output()
                         << " stderr: " << run.stderr_output() << "\n" << run.screen();
        if (end->exited && end->status == cannot_sandbox && c.program == "userlist")
            GTEST_SKIP() << "no private mount namespace here: " << run.stderr_output();
        output += run.stdout_output() + "\n" + run.stderr_output() + "\n";
    }
    for (const Quote& q : quotes)
        EXPECT_TRUE(written(q, output)) << c.page << " quotes \"" << q.shown
                                        << "\", which the program never writes so; it wrote:\n" << output;
}

INSTANTIATE_TEST_SUITE_P(Pages, ManPageTexts, testing::ValuesIn(cases()),
                         [](const auto& info) {  // a test's name takes no '-'
                             std::string name = info.param.program;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
