// Live runs under the tracer with the keys sent through the terminal, read back:
// the tests' own two_handlers (a handler run inside itself, a signal held by a
// handler's mask and one held by the main flow), and make trace at a terminal for
// intmask, the quit key's hold drawn from its press.

#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "fault_injection.h"
#include "plot_labels.h"
#include "plot_script.h"
#include "program_run.h"
#include "terminal_track.h"
#include "timeline.h"
#include "timeline_checks.h"
#include "timeline_text.h"
#include "timeline_trace.h"
#include "traced_run.h"
#include "tracer_runs.h"
#include "whole_file.h"

using namespace std::chrono_literals;
using namespace timeline_checks;

namespace {

int rows_showing(const harness::Program& run, const std::string& text)
{
    int n = 0;
    for (int r = 0; r < run.rows(); ++r)
        n += run.row(r).find(text) != std::string::npos;
    return n;
}

// For a failure: whether the terminal is on the alternate screen, the traced
// program's state, and the last bytes written to the terminal, escapes shown.
std::string terminal_seen(const harness::Program& run)
{
    pid_t program = harness::traced_program(harness::traced_program(run.pid()));
    std::string stat = whole_file::read("/proc/" + std::to_string(program) + "/stat");
    size_t name_end = stat.rfind(')');
    std::string state = name_end != std::string::npos && name_end + 2 < stat.size() ? stat.substr(name_end + 2, 1) : "gone";
    const std::string output = run.terminal_output();
    std::string last;
    for (char c : output.substr(output.size() > 300 ? output.size() - 300 : 0))
        last += c == '\033' ? std::string("\\e") : c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return std::string("alternate screen ") + (run.alt_screen() ? "on" : "off") + "; the program's state " + state +
           "; the terminal's last bytes: " + last;
}

// The process named `name` down the line of first children from `top` (make,
// the tracer, strace, the program); -1 while there is none.
pid_t descendant(pid_t top, const std::string& name)
{
    for (pid_t p = top; p > 0; p = harness::traced_program(p))
        if (harness::process_name(p) == name)
            return p;
    return -1;
}

// Waits until `text` shows on `times` rows and the trace (strace's, at `trace`) shows
// the program in its sleep: a key sent next is pressed inside that sleep.
bool shown_and_asleep(harness::Program& run, const std::string& trace, const std::string& text, int times = 1)
{
    return run.wait_for(
        [&] { return rows_showing(run, text) >= times && trace_ends_in(whole_file::read(trace), "clock_nanosleep"); }, 10s);
}

// Waits until `text` shows on `times` rows and the main flow reads again: every
// handler has returned (a handler's last line is written before it returns).
bool shown_and_reading(harness::Program& run, pid_t program, const std::string& text, int times)
{
    return run.wait_for(
        [&] { return rows_showing(run, text) >= times && harness::current_syscall(program) == SYS_read; }, 10s);
}

// "Q" ends the program, and the tracer ends as it did; t is the run's timeline,
// from the JSON the tracer wrote.
void quit_and_read(harness::Program& run, const std::filesystem::path& json, Timeline& t)
{
    run.send("Q");
    auto end = run.wait_exit(20s);
    ASSERT_TRUE(end && end->exited && end->status == 0) << run.screen() << run.stderr_output();
    std::string why;
    ASSERT_TRUE(timeline::from_trace_events(whole_file::read(json), t, why)) << why;
}

constexpr long long ms = 1000;

}  // namespace

TEST(LiveTracer, TwoHandlersRunInsideThemselvesAndHoldTheInterruptFromItsKey)
{
    harness::TempFile log("");
    harness::Options o;
    o.program_path = harness::program_path("two_handlers");
    harness::Program run("two_handlers", harness::running(timeline::traced(harness::command_of("two_handlers", o), log.path()), o));
    ASSERT_TRUE(run.wait_for([&] { return rows_showing(run, "ready") == 1; }, 10s)) << run.screen();
    pid_t program = harness::traced_program(run.pid());
    // An interrupt inside the interrupt handler's sleep: SA_NODEFER lets it in.
    run.interrupt_key();
    ASSERT_TRUE(shown_and_asleep(run, log.path(), "interrupt handler in")) << run.screen() << log.text();
    run.interrupt_key();
    ASSERT_TRUE(shown_and_reading(run, program, "interrupt handler out", 2)) << run.screen();
    // An interrupt inside the quit handler's sleep: its mask holds it till it returns.
    run.quit_key();
    ASSERT_TRUE(shown_and_asleep(run, log.path(), "quit handler in")) << run.screen() << log.text();
    run.interrupt_key();
    ASSERT_TRUE(shown_and_reading(run, program, "interrupt handler out", 3)) << run.screen();
    // An interrupt while the main flow blocks it: let in at its SIG_UNBLOCK.
    run.send("hold\n");
    ASSERT_TRUE(shown_and_asleep(run, log.path(), "holding the interrupt")) << run.screen() << log.text();
    run.interrupt_key();
    ASSERT_TRUE(shown_and_reading(run, program, "interrupt handler out", 4)) << run.screen();
    run.send("quit\n");
    auto end = run.wait_exit(10s);
    ASSERT_TRUE(end && end->exited && end->status == 0) << run.screen();

    Timeline t;
    std::string why;
    ASSERT_TRUE(timeline::read_strace(log.text(), t, why)) << why << "\n" << log.text();
    timeline::add_terminal(t, timeline::typed_from(run.keypresses()));
    std::string text = timeline::as_text(t, "two_handlers");
    SCOPED_TRACE(text);

    // Nesting: the second interrupt's handler one level inside the first's, and
    // the first's sleep cut short by it, not resumed.
    auto intr = spans(t, Kind::handler, "SIGINT");
    auto sleeps = spans(t, Kind::sleep);
    ASSERT_EQ(intr.size(), 4u);
    ASSERT_EQ(sleeps.size(), 6u);
    EXPECT_EQ(track(t, intr[0].track).depth, 1);
    EXPECT_EQ(track(t, intr[1].track).depth, 2);
    EXPECT_TRUE(inside(intr[1], intr[0]));
    EXPECT_TRUE(sleeps[0].cut_short);
    EXPECT_EQ(sleeps[0].cut_by, "SIGINT");
    EXPECT_LE(sleeps[0].end, intr[1].start);
    EXPECT_LT(intr[1].start - sleeps[0].end, 100 * ms);
    EXPECT_FALSE(sleeps[1].cut_short);
    EXPECT_GE(sleeps[1].end - sleeps[1].start, 1000 * ms);
    EXPECT_LT(sleeps[1].end - sleeps[1].start, 1250 * ms);
    EXPECT_LT(intr[0].end - intr[1].end, 100 * ms) << "the outer handler left at once";

    // Each interrupt from its key: the first two at once, the third held by the
    // quit handler's mask, the fourth by the main flow, each from its press.
    auto keys = spans(t, Kind::signal_key);
    auto delivered = instants(t, Kind::signal, "SIGINT");
    auto quit = spans(t, Kind::handler, "SIGQUIT");
    ASSERT_EQ(keys.size(), 5u);  // four interrupts, one quit
    ASSERT_EQ(delivered.size(), 4u);
    ASSERT_EQ(quit.size(), 1u);
    std::vector<Span> interrupts;
    for (const auto& k : keys)
        if (k.signal == "SIGINT")
            interrupts.push_back(k);
    ASSERT_EQ(interrupts.size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(interrupts[k].end, delivered[k].at) << k;
        EXPECT_EQ(delivered[k].raised_at, interrupts[k].start) << k;
        EXPECT_EQ(track(t, interrupts[k].track).name, "terminal");
    }
    for (size_t k : {0u, 1u})
        EXPECT_LT(interrupts[k].end - interrupts[k].start, 100 * ms) << k;
    EXPECT_EQ(delivered[2].held_by, "the SIGQUIT handler");
    EXPECT_TRUE(inside(Instant{.at = interrupts[2].start}, quit[0])) << "pressed while the quit handler ran";
    EXPECT_GE(interrupts[2].end, quit[0].end);
    EXPECT_LT(interrupts[2].end - quit[0].end, 100 * ms);
    EXPECT_EQ(delivered[3].held_by, "the main flow");
    EXPECT_EQ(track(t, delivered[3].track).name, "main flow");
    const Span& held = sleeps[4];  // the main flow's, with the interrupt blocked
    EXPECT_EQ(track(t, held.track).name, "main flow");
    EXPECT_TRUE(inside(Instant{.at = interrupts[3].start}, held)) << "pressed while the main flow held it";
    EXPECT_GE(interrupts[3].end, held.end);
    // The text says what each waited and what cut the sleep short.
    EXPECT_TRUE(std::regex_search(text, std::regex("\n +0\\.[0-9]+ {4}sleep 1 s: cut short after 0\\.[0-9]+ s by SIGINT\n")));
    EXPECT_NE(text.find("SIGINT delivered, held till the main flow's sigprocmask let it in; its key was pressed "), std::string::npos);
}

TEST(LiveTracer, MakeTraceAtATerminalDrawsTheQuitKeysHoldFromItsPress)
{
    tracer_runs::OutDir out_dir("make-trace");
    const std::filesystem::path& out = out_dir.path;
    // The tracer and intmask of the build this suite belongs to, wherever it is:
    // make builds nothing (-o trace-tools) and writes nothing in the source tree.
    // The preset names no build, so that its folder is not where they come from.
    std::string build = std::filesystem::path(harness::program_path("signal-tracer")).parent_path().parent_path();
    harness::Options o;
    o.program_path = "/usr/bin/make";
    o.args = {"-s", "-C", SOURCE_ROOT, "-o", "trace-tools", "trace", "PROGRAM=intmask", "PRESET=none",
              "BUILD_DIR=" + build, "TRACE_DIR=" + out.string()};
    o.rows = 60;
    o.env = {"MAKEFLAGS=", "MFLAGS=", "MAKELEVEL="};  // not the flags of a make the suite runs under
    harness::Program run("make", o);
    pid_t intmask = -1;
    run.wait_for([&] { return (intmask = descendant(run.pid(), "intmask")) > 0 || !run.running(); }, 10s);
    ASSERT_GT(intmask, 0) << "make trace started no intmask; "
                          << (run.running() ? "make still runs" : harness::describe(*run.ending()))
                          << "; its output:\n" << run.terminal_output() << "\nits errors:\n" << run.stderr_output();
    run.send("hello\n");
    ASSERT_TRUE(run.wait_for([&] { return rows_showing(run, "input: hello") == 1; }, 10s)) << run.screen();
    run.interrupt_key();
    ASSERT_TRUE(shown_and_asleep(run, out / "intmask.strace", "Called with signal 2"))
        << run.screen() << whole_file::read(out / "intmask.strace");
    auto pressed = run.elapsed();
    run.quit_key();
    auto end = run.wait_exit(20s);
    // The tracer ends as intmask did, by SIGQUIT (128 + 3), and make says so.
    ASSERT_TRUE(end && end->exited && end->status == 2) << run.terminal_output() << run.stderr_output();
    EXPECT_NE(run.stderr_output().find("Error 131"), std::string::npos) << run.stderr_output();
    EXPECT_GE(end->at - pressed, 1s) << "the quit signal was held for the rest of the handler's sleep";

    Timeline t;
    std::string why;
    ASSERT_TRUE(timeline::from_trace_events(whole_file::read(out / "intmask.json"), t, why)) << why;
    EXPECT_GT(std::filesystem::file_size(out / "intmask.svg"), 1000u);
    auto hold = spans(t, Kind::signal_key, "^\\: SIGQUIT waited");
    auto intr = spans(t, Kind::handler, "SIGINT");
    ASSERT_EQ(hold.size(), 1u) << whole_file::read(out / "intmask.json");
    ASSERT_EQ(intr.size(), 1u);
    EXPECT_TRUE(inside(Instant{.at = hold[0].start}, intr[0])) << "pressed while the interrupt handler slept";
    EXPECT_GE(hold[0].end, intr[0].end);
    EXPECT_GE(hold[0].end - hold[0].start, 1000 * ms);
    EXPECT_LE(hold[0].end - hold[0].start, 2500 * ms);
    // The text on the terminal says so too, in the same words.
    std::string screen = run.terminal_output();
    EXPECT_NE(screen.find("^\\ pressed: SIGQUIT waited "), std::string::npos) << screen;
    EXPECT_NE(screen.find("SIGQUIT ended it by default, held till the SIGINT handler returned; its key was pressed "),
              std::string::npos) << screen;
}

// The suspend key through the tracer: the program stops (its group is not left
// orphaned, or the kernel would ignore the stop), the next key continues it.
TEST(LiveTracer, SuspendKeyStopsTheProgramAndTheNextKeyContinuesIt)
{
    tracer_runs::OutDir out_dir("tracer-stop");
    const std::filesystem::path& out = out_dir.path;
    harness::Program run("signal-tracer", tracer_runs::tracer_args(out_dir, {"marquee"}));
    ASSERT_TRUE(run.wait_for([&] { return run.alt_screen() && rows_showing(run, "hello") == 1; }, 10s)) << run.screen();
    run.send("\x1a");
    ASSERT_TRUE(run.wait_for([&] { return rows_showing(run, "[signal-tracer: the program is stopped") == 1; }, 10s))
        << run.screen();
    EXPECT_FALSE(run.alt_screen()) << "it gave the terminal back before it stopped";
    run.send("x");  // continues it, and goes no further: it takes the screen again
    ASSERT_TRUE(run.wait_for([&] { return run.alt_screen() && rows_showing(run, "hello") == 1; }, 10s)) << run.screen();
    Timeline t;
    ASSERT_NO_FATAL_FAILURE(quit_and_read(run, out / "marquee.json", t));
    auto suspend = spans(t, Kind::signal_key, "^Z: SIGTSTP");
    auto stops = spans(t, Kind::stop);
    // The program takes the continue of its own stop (sigtimedwait), so that its
    // handler for a continue from outside does not run for it.
    auto cont = instants(t, Kind::taken, "takes SIGCONT (sigtimedwait)");
    ASSERT_EQ(suspend.size(), 1u);
    ASSERT_EQ(stops.size(), 1u);
    ASSERT_EQ(cont.size(), 1u);
    EXPECT_EQ(stops[0].label, "stopped by SIGTSTP");
    EXPECT_LT(suspend[0].start, stops[0].start);
    // The stop lasts till it was continued: up to the continue taken.
    EXPECT_LT(stops[0].start, stops[0].end);
    EXPECT_LE(stops[0].end, cont[0].at);
    // The text and the picture say how long the stop lasted.
    std::string text = whole_file::read(out / "marquee.txt");
    EXPECT_NE(text.find("stopped by SIGTSTP for " + std::to_string((stops[0].end - stops[0].start) / 1000000) + "."),
              std::string::npos) << text;
    auto labels = script_labels(timeline::plot_script(t, "marquee", "out.svg"));
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](const ScriptLabel& l) {
        return l.what == "stop" && l.text == "stopped " + timeline::seconds_text(stops[0].end - stops[0].start);
    }));
    // "x" made no key of the program's: only "Q" was read.
    auto keys = instants(t, Kind::key);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].text, "\"Q\"");
}

// A program that stops right after more output than the terminal holds at once:
// the tracer's note that it is stopped comes after all it wrote before its stop,
// which reaches the tracer's side of the terminal later than the news of the stop.
TEST(LiveTracer, TheNoteOfAStopFollowsAllTheProgramWroteBeforeIt)
{
    traced_run::Traced traced({harness::program_path("signal_stories"), "stop_after_output"});
    harness::Program& run = traced.run();
    const std::string note = "[signal-tracer: the program is stopped", last = "the last line before its stop";
    std::string output;
    ASSERT_TRUE(run.wait_for(
        [&] {
            output = run.terminal_output();
            return output.find(note) != std::string::npos && output.find(last) != std::string::npos;
        },
        10s))
        << run.screen();
    size_t said = output.find(note), written = output.find(last);
    EXPECT_LT(written, said) << "the note came inside the program's output: "
                             << output.substr(said > 200 ? said - 200 : 0, 400);
    EXPECT_EQ(output.find('x', output.find(']', said)), std::string::npos) << "the program's output went on after the note";
    EXPECT_TRUE(traced.shows(note)) << run.screen();
    run.send("x");  // continues it
    ASSERT_TRUE(run.wait_for([&] { return traced.shows("continued"); }, 10s)) << run.screen();
    traced.finish();
}

// ^Z and keys right after it, as a person types them quickly, down to none between:
// each time the program stops, the first key after ^Z continues it and goes no
// further, whether it came before the stop or after, and the key after that reaches
// the program once it has its terminal again, in its own modes. Whether it is
// stopped is the kernel's to say, not the trace's, which comes later.
TEST(LiveTracer, TheSuspendKeyAndKeysRightAfterItAtAnySpeed)
{
    tracer_runs::OutDir out_dir("tracer-quick");
    const std::filesystem::path& out = out_dir.path;
    harness::Program run("signal-tracer", tracer_runs::tracer_args(out_dir, {"marquee"}));
    ASSERT_TRUE(run.wait_for([&] { return run.alt_screen() && rows_showing(run, "hello") == 1; }, 10s)) << run.screen();
    struct Case {
        std::chrono::milliseconds gap;  // between ^Z, the key that continues, and the key after
        bool one_write;                 // the three in one write, as a paste
        const char* continuing;         // a key of one byte, or of several (an arrow)
    };
    const Case cases[] = {{0ms, true, "x"},    {0ms, false, "x"},  {10ms, false, "x"},     {50ms, false, "x"},
                          {150ms, false, "x"}, {400ms, false, "x"}, {0ms, true, "\033[A"}, {50ms, false, "\033[A"}};
    for (const auto& c : cases) {
        SCOPED_TRACE("gap " + std::to_string(c.gap.count()) + " ms" + (c.one_write ? ", one write" : "") +
                     (c.continuing[0] == '\033' ? ", an arrow" : ""));
        if (c.one_write) {
            run.send(std::string("\x1a") + c.continuing + "f");
        } else {
            for (const char* key : {"\x1a", c.continuing, "f"}) {
                run.send(key);
                std::this_thread::sleep_for(c.gap);  // the typist's pace, not a wait for the program
            }
        }
        // Back in its screen, running: the next tick moves the message on.
        std::string row;
        auto waited = run.elapsed();
        // The row taken as it was read: read again, it could be another screen's by then
        // (its ordinary screen's, blank, once it had left its own for the stop), and
        // a blank row shows on the screen for ever (once in 100 debug runs under load).
        ASSERT_TRUE(run.wait_for(
            [&] {
                for (int r = 0; r < run.rows() && row.empty(); ++r) {
                    std::string shown = run.row(r);
                    if (shown.find("hello") != std::string::npos)
                        row = shown;
                }
                return run.alt_screen() && !row.empty() && rows_showing(run, row) == 0;
            },
            10s))
            << "not running again after " << harness::seconds(run.elapsed() - waited) << " s, from \"" << row
            << "\": " << run.screen() << terminal_seen(run);
    }
    Timeline t;
    ASSERT_NO_FATAL_FAILURE(quit_and_read(run, out / "marquee.json", t));
    auto stops = spans(t, Kind::stop);
    ASSERT_EQ(stops.size(), std::size(cases));
    std::string text = whole_file::read(out / "marquee.txt");
    SCOPED_TRACE(text);
    // Each "f" typed once the program was going again: after its stop, which lasts
    // till its first call once continued.
    auto typed = instants(t, Kind::typed);
    for (const auto& s : stops) {
        EXPECT_LT(s.end, t.end) << "a stop never continued, from " << s.start;
        auto f = std::find_if(typed.begin(), typed.end(), [&](const Instant& k) { return k.at >= s.start; });
        ASSERT_NE(f, typed.end());
        EXPECT_EQ(f->text, "f");
        EXPECT_GE(f->at, s.end) << "typed while the program was stopped, stop at " << s.start;
    }
    // And once its terminal was in its own modes again: in those it gave back for
    // its stop (echo on) the terminal would have echoed it, after the program left
    // its screen and before it took it again. Its first write once continued comes
    // later than its modes, so no key's time tells this.
    const std::string output = run.terminal_output(), left = "\033[?1049l", taken = "\033[?1049h";
    size_t given_back = 0;
    for (size_t from = output.find(left); from != std::string::npos; from = output.find(left, from + 1)) {
        size_t back = output.find(taken, from);
        if (back == std::string::npos)
            break;  // its end, at "Q"
        ++given_back;
        std::string between = output.substr(from, back - from);
        EXPECT_EQ(between.find('f'), std::string::npos)
            << "a key echoed while the terminal was in the shell's modes: " << timeline::key_text(between);
    }
    EXPECT_EQ(given_back, std::size(cases));
    // Each "f" read, and "Q"; no "x", nor any byte of an arrow.
    std::string read;
    for (const auto& k : instants(t, Kind::key))
        read += k.text;
    std::string expected;
    for (size_t k = 0; k < std::size(cases); ++k)
        expected += "\"f\"";
    EXPECT_EQ(read, expected + "\"Q\"");
}

// The text as it happens, written where --live names for another window to follow:
// an event's line there a fraction of a second after its call, a handler's once it
// has returned; its last line says where the whole text is, written as before.
TEST(LiveTracer, TheTextAsItHappensFollowsTheRun)
{
    tracer_runs::OutDir out_dir("tracer-live");
    const std::filesystem::path& out = out_dir.path;
    std::filesystem::create_directories(out);
    const std::string live = (out / "as-it-happens").string();
    harness::Program run("signal-tracer", tracer_runs::tracer_args(out_dir, {"--live", live, "intmask"}));
    auto says = [&](const std::string& text) { return whole_file::read(live).find(text) != std::string::npos; };
    pid_t program = -1;
    ASSERT_TRUE(run.wait_for(
        [&] {
            program = harness::traced_program(harness::traced_program(run.pid()));
            return harness::current_syscall(program) == SYS_read;
        },
        10s))
        << run.screen() << run.stderr_output();
    // What the tracer said before it started the program is read from its standard
    // error by the harness's own thread, which a busy machine can leave behind the
    // program seen reading (once in 15 release runs): waited for.
    EXPECT_TRUE(run.wait_for(
        [&] { return run.stderr_output().find("As it happens: " + live + ".") != std::string::npos; }, 10s))
        << run.stderr_output();

    auto sent = harness::Clock::now();
    run.send("hello\n");
    ASSERT_TRUE(run.wait_for([&] { return says("  line 'hello'\n"); }, 10s)) << whole_file::read(live);
    EXPECT_LT(harness::Clock::now() - sent, 500ms) << "the line read came late";

    ASSERT_TRUE(run.wait_for([&] { return harness::current_syscall(program) == SYS_read; }, 10s));
    sent = harness::Clock::now();
    run.interrupt_key();
    ASSERT_TRUE(run.wait_for([&] { return says("  SIGINT delivered"); }, 10s)) << whole_file::read(live);
    EXPECT_LT(harness::Clock::now() - sent, 500ms) << "the delivery came late";
    EXPECT_FALSE(says("SIGINT handler")) << "said before it returned: " << whole_file::read(live);
    // Its handler sleeps 2 s, then returns.
    ASSERT_TRUE(run.wait_for([&] { return says("    SIGINT handler: 2.0"); }, 10s)) << whole_file::read(live);
    auto returned = harness::Clock::now() - sent;
    EXPECT_GE(returned, 1900ms) << whole_file::read(live);
    EXPECT_LT(returned, 2600ms) << "the handler's line came late";

    run.quit_key();
    auto end = run.wait_exit(20s);
    ASSERT_TRUE(end && end->exited && end->status == 128 + SIGQUIT) << run.stderr_output();
    std::string text = whole_file::read(live);
    EXPECT_TRUE(text.ends_with("intmask: the run is over; its whole timeline, in order of time: " +
                               (out / "intmask.txt").string() + "\n"))
        << text;
    EXPECT_NE(whole_file::read(out / "intmask.txt").find("    SIGINT handler: 2.0"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(out / "intmask.live.txt")) << "written beside the others too";
}
