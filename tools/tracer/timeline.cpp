// The names of the kinds of event, shared by the reader, the writer and the pictures.
#include "timeline.h"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace timeline {

namespace {

// Indexed by a Kind's number, so the names must stand in the order of the enum in timeline.h: a
// kind added or moved there without its name here shifts the names after it, or has name_of read
// past the end. kind_named searches the same table the other way.
const char* const kind_names[] = {"handler", "sleep", "wait",  "read", "signal_key", "stop", "signal", "tick",
                                  "key",     "taken", "write", "timer", "send",     "exit", "reap", "typed", "exec"};

}  // namespace

const char* name_of(Kind k) { return kind_names[static_cast<int>(k)]; }

// A name not in the table gives false and leaves k as it was.
bool kind_named(std::string_view name, Kind& k)
{
    for (size_t i = 0; i < std::size(kind_names); ++i)
        if (name == kind_names[i]) {
            k = static_cast<Kind>(i);
            return true;
        }
    return false;
}

namespace {

// strace counts the real-time signals from the kernel's first, which glibc keeps two
// of for itself: its SIGRTMIN is the kernel's third.
constexpr int kernel_rtmin = 32;

}  // namespace

// A signal's number by the name strace prints ("SIGINT", "INT" in a set, "SIGRT_2"),
// or by ours ("SIGRTMIN+1"); 0 if none.
int signal_number(std::string_view name)
{
    if (name.starts_with("SIG"))
        name.remove_prefix(3);
    // Takes a real-time signal's offset. The bound on n, and from_chars refusing a number too big
    // for an int, keep the sums below from overflowing.
    auto count = [](std::string_view digits, int& n) {
        return !digits.empty() && std::from_chars(digits.data(), digits.data() + digits.size(), n).ec == std::errc{} &&
               n >= 0 && n <= SIGRTMAX - kernel_rtmin;
    };
    int n = 0;
    if (name == "RTMIN")  // strace's, the kernel's first
        return kernel_rtmin;
    if (name == "RTMAX")
        return SIGRTMAX;
    // Counted from the kernel's first: "SIGRT_2" is 32 + 2 = 34, the signal glibc calls SIGRTMIN.
    if (name.starts_with("RT_") && count(name.substr(3), n))
        return kernel_rtmin + n;
    // Counted from glibc's SIGRTMIN instead: where that is 34, "SIGRTMIN+1" is 35. An offset past
    // SIGRTMAX falls through to the 0 at the end.
    if (name.starts_with("RTMIN+") && count(name.substr(6), n) && SIGRTMIN + n <= SIGRTMAX)
        return SIGRTMIN + n;
    if (name.starts_with("RTMAX-") && count(name.substr(6), n) && SIGRTMAX - n >= SIGRTMIN)
        return SIGRTMAX - n;
    if (name == "IO")  // strace's name for it; glibc's is POLL
        return SIGIO;
    // sigabbrev_np gives names without "SIG", as name now is, and null for a number that has none.
    for (int i = 1; i < kernel_rtmin; ++i)
        if (const char* abbrev = sigabbrev_np(i); abbrev && name == abbrev)
            return i;
    return 0;
}

std::string signal_name(int n)
{
    // Must come before the lookup, whose "POLL" would not match the SIGIO that strace prints.
    if (n == SIGIO)
        return "SIGIO";
    if (n < kernel_rtmin) {
        const char* abbrev = n > 0 ? sigabbrev_np(n) : nullptr;
        return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(n);
    }
    if (n < SIGRTMIN)  // glibc's own: a program cannot name them
        return "SIGRT_" + std::to_string(n - kernel_rtmin);
    // As kill -l: the lower half from SIGRTMIN, the upper from SIGRTMAX.
    int from_min = n - SIGRTMIN, to_max = SIGRTMAX - n;
    if (to_max == 0)
        return "SIGRTMAX";
    if (from_min == 0)
        return "SIGRTMIN";
    // With SIGRTMIN 34 and SIGRTMAX 64 the half is 15: 49 is "SIGRTMIN+15" and 50 is
    // "SIGRTMAX-14".
    return from_min <= (SIGRTMAX - SIGRTMIN) / 2 ? "SIGRTMIN+" + std::to_string(from_min)
                                                : "SIGRTMAX-" + std::to_string(to_max);
}

// Rests on the enum's order: the spans come first and stop is the last of them.
bool is_span(Kind k) { return k <= Kind::stop; }

std::string moment(long long us)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", us / 1e6);
    return buf;
}

std::string seconds_text(long long us)
{
    char buf[32];
    // Whole seconds are tried first, so 0 gives "0 s" and 2000000 "2 s"; 190000 then gives "190
    // ms" and 2540000 "2.54 s".
    if (us % 1000000 == 0)
        std::snprintf(buf, sizeof buf, "%lld s", us / 1000000);
    else if (us < 1000000)
        std::snprintf(buf, sizeof buf, "%.0f ms", us / 1000.0);
    else
        std::snprintf(buf, sizeof buf, "%.2f s", us / 1e6);
    return buf;
}

std::string shortened(std::string_view s, size_t most)
{
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // In UTF-8 the bytes after a character's first are 10xxxxxx and are not counted, so the
        // cut falls before the first byte of the character over the limit and splits none.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && ++chars > most)
            return std::string(s.substr(0, i)) + "...";
    }
    return std::string(s);
}

std::string delivery_label(const Instant& delivery)
{
    std::string label = delivery.signal;
    if (delivery.kind == Kind::tick)
        label += " (" + (delivery.timer.empty() ? std::string("timer") : delivery.timer) + ")";
    if (!delivery.action.empty())
        label += " " + delivery.action;
    const std::string& by = delivery.held_by;
    const std::string& call = delivery.let_in_by;
    // A handler's return and a jump out of it have wordings of their own; another call is named as
    // the handler's, sigprocmask standing in where none is recorded.
    if (!by.empty() && call == "rt_sigreturn")
        label += ", held till " + by + " returned";
    else if (!by.empty() && call == "siglongjmp")
        label += ", held till the siglongjmp out of " + by + " let it in";
    else if (!by.empty())
        label += ", held till " + by + "'s " + (call.empty() ? "sigprocmask" : call) + " let it in";
    if (delivery.code == "SI_ASYNCIO")
        label += " (the read completed)";
    return label;
}

// The bytes of a string as strace shows it ("\f\0\0\0\372..."), as far as it shows them.
std::string strace_bytes(std::string_view quoted)
{
    std::string out;
    if (quoted.size() < 2 || quoted[0] != '"')
        return out;
    // Ends at the last quote, which drops the "..." strace puts after a string it cut. With no
    // closing quote, the rest is taken whole.
    quoted = quoted.substr(1, quoted.rfind('"') - 1);
    for (size_t i = 0; i < quoted.size(); ++i) {
        char c = quoted[i];
        if (c != '\\' || i + 1 == quoted.size()) {
            out += c;
            continue;
        }
        c = quoted[++i];
        if (c >= '0' && c <= '7') {
            int v = 0;
            // One to three octal digits, ending early at another character: \0 is 0, \372 is 3*64
            // + 7*8 + 2 = 250.
            for (int k = 0; k < 3 && i < quoted.size() && quoted[i] >= '0' && quoted[i] <= '7'; ++k, ++i)
                v = v * 8 + (quoted[i] - '0');
            // The loop stopped one past the last digit, and the outer loop steps on again.
            --i;
            out += static_cast<char>(v);
        } else if (c == 'x' && i + 2 < quoted.size()) {
            out += static_cast<char>(std::stoi(std::string(quoted.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            // The two strings pair up by position; a character not among them, such as an escaped
            // quote or backslash, stands for itself.
            const char* from = "nrtvfab";
            const char* to = "\n\r\t\v\f\a\b";
            const char* at = std::strchr(from, c);
            out += at ? to[at - from] : c;
        }
    }
    return out;
}

std::string visible_text(std::string_view quoted)
{
    std::string bytes = strace_bytes(quoted), out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x1b && i + 1 < bytes.size()) {
            // An escape sequence moves the cursor or sets a mode; it shows nothing itself.
            char kind = bytes[++i];
            if (kind == '[') {
                // Skips the parameters up to the final byte, 0x40 to 0x7e, which the step after
                // the loop takes: all of "\33[31m" goes.
                while (i + 1 < bytes.size() && !(bytes[i + 1] >= 0x40 && bytes[i + 1] <= 0x7e))
                    ++i;
                ++i;
            } else if (kind == ']') {
                while (i + 1 < bytes.size() && bytes[i + 1] != '\a' && bytes[i + 1] != 0x1b)
                    ++i;
                ++i;
            } else if (kind == '(' || kind == ')') {
                ++i;
            }
            // A blank in its place keeps the words on either side apart.
            out += ' ';
        } else if (c < 0x20 || c == 0x7f) {
            out += ' ';
        } else {
            out += static_cast<char>(c);
        }
    }
    std::string words;
    // A space is kept only after a character that is not one, which drops leading blanks and makes
    // each run one.
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] != ' ' || (!words.empty() && words.back() != ' '))
            words += out[i];
    // Trimmed before the dots are added, so that they join the last word.
    while (!words.empty() && words.back() == ' ')
        words.pop_back();
    // strace showed only the first bytes.
    if (quoted.ends_with("...") && !words.empty())
        words += "...";
    return words;
}

std::string timer_period(const Instant& timer)
{
    // Tested first, since a zero value disarms the timer whatever its interval.
    if (timer.value == 0)
        return "off";
    if (timer.interval == timer.value)
        return seconds_text(timer.interval);
    if (timer.interval == 0)
        return "once, in " + seconds_text(timer.value);
    return "in " + seconds_text(timer.value) + ", then every " + seconds_text(timer.interval);
}

}  // namespace timeline
