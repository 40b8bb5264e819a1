#pragma once
// Helpers for the tests of the two line programs, which write plain lines.

#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "program_run.h"

namespace line_program {

using namespace std::chrono_literals;

// typeback's own texts, byte for byte as it writes them.
namespace typeback_text {
inline const std::string prompt = "\nType a message\n";
inline const std::string received_2 = " Received signal 2 .. waiting\n";
inline const std::string received_3 = " Received signal 3 .. waiting\n";
inline const std::string leaving_int = "  Leaving inthandler \n";
inline const std::string leaving_quit = "  Leaving quithandler \n";
inline std::string echo(const std::string& piece) { return "You typed: " + piece; }
}  // namespace typeback_text

// A text as a terminal shows it: its line discipline turns "\n" into "\r\n".
inline std::string on_terminal(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Some runs end by SIGQUIT; no core files from them (the limit is inherited).
inline bool turn_off_core_files()
{
    struct rlimit none {};
    return setrlimit(RLIMIT_CORE, &none) == 0;
}

inline bool stdout_has(const harness::Program& run, std::string_view text)
{
    return run.stdout_output().find(text) != std::string::npos;
}

inline bool terminal_has(const harness::Program& run, std::string_view text)
{
    return run.terminal_output().find(text) != std::string::npos;
}

// Waits for text on standard output (a pipe), at most timeout.
inline bool wait_stdout(harness::Program& run, std::string_view text,
                        harness::Clock::duration timeout = 5s)
{
    return run.wait_for([&] { return stdout_has(run, text); }, timeout);
}

// The number of the system call the program is inside (-1 when it runs in
// user space, or is gone): "read" is 0 and "write" 1 on x86-64.
inline long current_syscall(const harness::Program& run)
{
    return harness::current_syscall(run.pid());
}

constexpr long syscall_read = 0;
constexpr long syscall_write = 1;
constexpr long syscall_clock_nanosleep = 230;  // what sleep(3) waits in

// Waits until a handler of the program has gone to sleep, so that a signal
// sent next cuts that pause short instead of coming before it.
inline bool wait_asleep(harness::Program& run, harness::Clock::duration timeout = 5s)
{
    return run.wait_for([&] { return current_syscall(run) == syscall_clock_nanosleep; }, timeout);
}

// Waits until the program sleeps inside read(2), so that what the test does
// next meets a read already waiting.
inline bool wait_blocked_in_read(harness::Program& run, harness::Clock::duration timeout = 5s)
{
    return run.wait_for([&] { return current_syscall(run) == syscall_read; }, timeout);
}

// Gets an echo stuck: once the program waits in read(2), stops the terminal's
// output (^S) and types line and a newline; true once the program hangs
// inside write(2), echoing it.
inline bool stick_an_echo(harness::Program& run, std::string_view line,
                          harness::Clock::duration timeout = 5s)
{
    if (!wait_blocked_in_read(run, timeout))
        return false;
    run.send("\x13");  // stop output
    run.send(std::string(line) + "\n");
    return run.wait_for([&] { return current_syscall(run) == syscall_write; }, timeout);
}

// Whether signal sig is in the program's blocked mask ("SigBlk" in /proc).
inline bool signal_blocked(const harness::Program& run, int sig)
{
    std::ifstream f("/proc/" + std::to_string(run.pid()) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.starts_with("SigBlk:"))
            return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
    return false;
}

// Seconds since the start at which each needle had arrived, in turn.
inline std::vector<double> arrivals(const std::vector<harness::Chunk>& chunks,
                                    const std::vector<std::string>& needles)
{
    std::vector<double> out;
    for (auto at : harness::arrival_times(chunks, needles))
        out.push_back(harness::seconds(at));
    return out;
}

// The number of times needle occurs in text, without overlaps.
inline int count(std::string_view text, std::string_view needle)
{
    int n = 0;
    for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size()))
        ++n;
    return n;
}

// Takes the one occurrence of block out of text; returns where it stood, or
// nothing when it is not there exactly once.
inline std::optional<size_t> take_out_once(std::string& text, std::string_view block)
{
    if (count(text, block) != 1)
        return std::nullopt;
    size_t at = text.find(block);
    text.erase(at, block.size());
    return at;
}

} // namespace line_program
