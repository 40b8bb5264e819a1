#pragma once
// strace's text as the trace reader takes it (strace -f -ttt -T): a line's process
// id and time stamp; a call's name, arguments, result and duration, its two halves
// joined where strace split it; and the values inside the arguments.

#include <bitset>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace timeline::reading {

using SignalSet = std::bitset<NSIG>;  // signals 1 to 64, by number

// A line's head: "PID SECONDS.MICROS rest" (strace -f -o FILE), or no pid at all.
struct Head {
    long pid = 0;
    long long at = 0;  // microseconds since the epoch
    std::string_view rest{};
};
bool read_head(std::string_view line, Head& out, std::string& why);

// One call, its two halves joined if strace split it.
struct Call {
    std::string name;
    std::string args;    // between the parentheses
    std::string result;  // "0", "-1 EINTR (...)", "? ERESTARTSYS (...)"
    long long at = 0, took = 0;
    bool cut_by_exit = false;  // "<... resumed> <unfinished ...>) = ?"
    bool interrupted() const { return result.starts_with("? ERESTART") || result.starts_with("-1 EINTR"); }
};

// A call strace left unfinished on a thread till its resumed half comes: when it
// began, and its text so far ("read(0, ").
struct Unfinished {
    long long at = 0;
    std::string text;
};

// The call the rest of a line holds, begun at `at`. A call's first half is kept in
// pending, and out left empty, till the line that resumes it. False with why where
// the line is not a call strace writes.
bool read_call(std::string_view rest, long long at, std::optional<Unfinished>& pending, std::optional<Call>& out,
               std::string& why);

// The top-level arguments of a call, split at commas outside quotes and brackets.
std::vector<std::string_view> split_args(std::string_view args);

// The value of field=value inside a {...} argument, up to the next top-level comma.
std::string_view field(std::string_view braces, std::string_view name);

long long number(std::string_view s);

// {tv_sec=2, tv_nsec=0} or {tv_sec=0, tv_usec=200000}, in microseconds.
long long micros(std::string_view timespec);

// "[INT QUIT]", "~[KILL STOP]", "[]"; nullopt for NULL or an address.
std::optional<SignalSet> signal_set(std::string_view s);

// A siginfo's si_code as strace shows it ("SI_KERNEL"); "" where it shows none.
std::string si_code(std::string_view info);

// A little-endian number from bytes k.. of b; nullopt where strace did not show them.
std::optional<long long> bytes_number(const std::string& b, size_t k, size_t n);

// si_code's name, as strace shows it in a siginfo, from the number a signalfd gives.
std::string code_name(long long code);

}  // namespace timeline::reading
