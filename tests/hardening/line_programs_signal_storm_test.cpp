// typeback under a storm of interrupt and quit signals at random moments while
// a few hundred messages stream in through a pipe: every message is echoed
// once, whole and in order, the handlers' lines only ever stand between two
// of main's texts and nest as the signal masks allow, and "quit" still ends it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "line_program.h"
#include "program_run.h"

using namespace std::chrono_literals;
using harness::Input;
using harness::Output;
using harness::Program;

namespace {

using namespace line_program::typeback_text;

// Reads typeback's output as main's texts, in the order given, with handler
// lines between them. Returns what is wrong, or "".
struct Reading {
    std::string fault;
    int interrupt_runs = 0;
    int quit_runs = 0;
};

Reading read_output(const std::string& out, const std::vector<std::string>& main_texts)
{
    Reading r;
    std::vector<int> running; // the handlers now inside one another
    size_t at = 0, next = 0;
    auto here = [&] { return " at byte " + std::to_string(at) + ": \"" + out.substr(at, 60) + "\""; };
    auto is_at = [&](const std::string& text) { return out.compare(at, text.size(), text) == 0; };
    auto running_now = [&](int sig) { return std::find(running.begin(), running.end(), sig) != running.end(); };
    while (at < out.size() && r.fault.empty()) {
        if (next < main_texts.size() && is_at(main_texts[next])) {
            if (!running.empty())
                r.fault = "main's text #" + std::to_string(next) + " inside a handler" + here();
            at += main_texts[next++].size();
        } else if (is_at(received_2) || is_at(received_3)) {
            int sig = is_at(received_2) ? SIGINT : SIGQUIT;
            if (running_now(sig))
                r.fault = "a handler inside itself" + here();
            running.push_back(sig);
            ++(sig == SIGINT ? r.interrupt_runs : r.quit_runs);
            at += received_2.size();
        } else if (is_at(leaving_int) || is_at(leaving_quit)) {
            int sig = is_at(leaving_int) ? SIGINT : SIGQUIT;
            if (running.empty() || running.back() != sig)
                r.fault = "a handler leaves that is not the innermost" + here();
            else
                running.pop_back();
            at += (sig == SIGINT ? leaving_int : leaving_quit).size();
        } else {
            r.fault = "expected main's text #" + std::to_string(next) + " \"" +
                      (next < main_texts.size() ? main_texts[next].substr(0, 40) : std::string("(none left)")) +
                      "\"" + here();
        }
    }
    if (r.fault.empty() && next < main_texts.size())
        r.fault = "output ends before main's text #" + std::to_string(next) + " \"" + main_texts[next] + "\"";
    if (r.fault.empty() && !running.empty())
        r.fault = "a handler never left";
    return r;
}

// 99 bytes with the newline, so that every read of 99 takes exactly one
// message however many wait in the pipe.
std::string message(int i)
{
    std::string line = "message " + std::to_string(i) + " ";
    line.resize(98, static_cast<char>('a' + i % 26));
    return line + '\n';
}

TEST(TypebackSignalStorm, EveryMessageEchoedOnceWholeAndInOrderAndQuitStillEnds)
{
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };

    // The storm: signals at random moments for 3 s, most of them landing in a
    // handler (held, or nesting). Then a few signals sent just as a handler
    // has left with no other one starting, while main works through the
    // messages that came meanwhile: they land amid its reads and writes.
    const auto storm = 3s, backlog_phase = 9s;
    const int storm_signals = 8, backlog_signals = 3;
    const int min_messages = 300, max_messages = 1000;
    // Messages not yet echoed stay below what the pipe holds, so send() never blocks.
    const int max_in_flight = 300;

    Program run("typeback", {.input = Input::pipe, .output = Output::pipe});
    ASSERT_TRUE(line_program::wait_stdout(run, prompt)) << run.stdout_output();

    std::vector<std::string> main_texts{prompt};
    int messages = 0;
    auto send_message = [&] {
        if (messages - line_program::count(run.stdout_output(), "You typed: ") >= max_in_flight)
            return;
        run.send(message(messages));
        main_texts.push_back(echo(message(messages)));
        main_texts.push_back(prompt);
        ++messages;
    };
    int sent[NSIG] = {};
    int signals = 0;
    const bool interrupt_first = between(0, 1) == 0;
    auto send_signal = [&] {
        // Both signals come; after the first two, which one is left to chance.
        int sig;
        if (signals < 2)
            sig = (signals == 0) == interrupt_first ? SIGINT : SIGQUIT;
        else
            sig = between(0, 1) == 0 ? SIGINT : SIGQUIT;
        run.kill(sig);
        ++sent[sig];
        ++signals;
    };
    auto leavings = [&] {
        std::string out = run.stdout_output();
        return line_program::count(out, leaving_int) + line_program::count(out, leaving_quit);
    };

    const auto started = harness::Clock::now();
    auto next_signal = started + std::chrono::milliseconds(between(20, 300));
    while (harness::Clock::now() - started < storm && messages < max_messages) {
        send_message();
        std::this_thread::sleep_for(std::chrono::milliseconds(between(0, 40)));
        if (signals < storm_signals && harness::Clock::now() >= next_signal) {
            send_signal();
            next_signal = harness::Clock::now() + std::chrono::milliseconds(between(100, 700));
        }
    }
    int left = leavings(), backlog_sent = 0;
    while (harness::Clock::now() - started < storm + backlog_phase && backlog_sent < backlog_signals &&
           messages < max_messages) {
        send_message();
        // A short pause, cut short when a handler leaves.
        bool handler_left =
            run.wait_for([&] { return leavings() > left; }, std::chrono::milliseconds(between(0, 40)));
        if (!handler_left)
            continue;
        left = leavings();
        std::this_thread::sleep_for(std::chrono::microseconds(between(0, 1000)));
        if (line_program::current_syscall(run) == line_program::syscall_clock_nanosleep)
            continue; // a held signal's handler took over
        send_signal();
        ++backlog_sent;
    }
    while (messages < min_messages) {
        send_message();
        std::this_thread::sleep_for(1ms);
    }
    run.send("quit\n");
    main_texts.push_back(echo("quit\n"));

    // The handlers still asleep, a few seconds at most, then the rest.
    auto end = run.wait_exit(30s);
    std::string out = run.stdout_output();
    ASSERT_TRUE(end) << "still running; " << signals << " signals; stdout ends: "
                     << out.substr(out.size() - std::min<size_t>(300, out.size()));
    EXPECT_TRUE(end->exited) << harness::describe(*end);
    EXPECT_EQ(end->status, 0);
    EXPECT_EQ(run.stderr_output(), "") << "no read was broken off";

    Reading r = read_output(out, main_texts);
    EXPECT_EQ(r.fault, "");
    // Arrivals of one signal while it is held merge; none is invented.
    EXPECT_GE(r.interrupt_runs, sent[SIGINT] > 0 ? 1 : 0);
    EXPECT_GE(r.quit_runs, sent[SIGQUIT] > 0 ? 1 : 0);
    EXPECT_LE(r.interrupt_runs, sent[SIGINT]);
    EXPECT_LE(r.quit_runs, sent[SIGQUIT]);
    std::printf("%d messages; %d SIGINT and %d SIGQUIT sent, %d of them amid a backlog; "
                "%d and %d handler runs; %.1f s\n",
                messages, sent[SIGINT], sent[SIGQUIT], backlog_sent, r.interrupt_runs, r.quit_runs,
                harness::seconds(end->at));
}

} // namespace
