/*
 * Lines of strace text are cut here into process id, time, call name, arguments and result, and
 * the arguments into numbers and signal sets. A line goes through read_head first, then its rest
 * through read_call, which joins a call split over two lines before parse_call takes it apart. The
 * only state between lines is the pending half that the caller keeps for each thread. Times are
 * whole microseconds. The line readers return false and set why on bad text, while number and
 * field give 0 or an empty view.
 */
#include "strace_syntax.h"

#include <algorithm>
#include <charconv>

#include "timeline.h"

namespace timeline::reading {

namespace {

// The first stop character at the top level of text from `from` on: outside
// quoted strings and outside the brackets opened after `from`; a closing bracket
// that closes none of those counts as top level. npos if there is none.
size_t top_level(std::string_view text, size_t from, char stop)
{
    int depth = 0;
    bool quoted = false;
    for (size_t i = from; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '{' || c == '[' || c == '(') {
            ++depth;
        } else if (depth == 0 && c == stop) {
            // Tested ahead of the closing brackets below, so that a stop of ')' is found here
            // instead of lowering depth.
            return i;
        } else if (c == '}' || c == ']' || c == ')') {
            --depth;
        }
    }
    return std::string_view::npos;
}

// "name(args) = result <took>", whole.
bool parse_call(const std::string& whole, long long at, Call& c, std::string& why)
{
    const std::string_view unfinished = " <unfinished ...>";
    c.at = at;
    size_t open = whole.find('(');
    if (open == std::string::npos)
        return why = "not a call", false;
    c.name = whole.substr(0, open);
    size_t close = top_level(whole, open + 1, ')');  // the matching parenthesis
    if (close == std::string::npos)
        return why = "a call without its closing parenthesis", false;
    c.args = whole.substr(open + 1, close - open - 1);
    if (c.args.ends_with(unfinished)) {  // cut by the program's end: "<... resumed> <unfinished ...>) = ?"
        c.args.erase(c.args.size() - unfinished.size());
        c.cut_by_exit = true;
    }
    if (c.args.starts_with(unfinished)) {
        c.args.erase(0, unfinished.size());
        c.cut_by_exit = true;
    }
    std::string_view after = std::string_view(whole).substr(close + 1);
    // Searched only past the closing parenthesis: an "= " inside a quoted argument cannot pass for
    // the result.
    size_t eq = after.find("= ");
    if (eq == std::string_view::npos)
        return why = "a call without its result", false;
    std::string_view result = after.substr(eq + 2);
    if (result.ends_with(">")) {
        size_t lt = result.rfind(" <");
        std::string_view took = result.substr(lt + 2, result.size() - lt - 3);
        size_t d = took.find('.');
        if (lt == std::string_view::npos || d == std::string_view::npos)
            return why = "a call whose time is unreadable", false;
        std::string micro(took.substr(d + 1, 6));
        // A short fraction is padded on the right: <0.5> gives 500000 microseconds, not 5.
        micro.resize(6, '0');
        c.took = number(took.substr(0, d)) * 1000000 + number(micro);
        result = result.substr(0, lt);
    }
    c.result = std::string(result);
    return true;
}

}  // namespace

bool read_head(std::string_view text, Head& out, std::string& why)
{
    out = Head{};
    size_t space = text.find(' ');
    std::string_view first = text.substr(0, space);
    // A first word with a dot is already the time stamp: the line names no process and out.pid
    // keeps its default.
    if (space != std::string_view::npos && first.find('.') == std::string_view::npos) {
        if (std::from_chars(first.data(), first.data() + first.size(), out.pid).ec != std::errc{})
            return why = "no process id", false;
        text.remove_prefix(space + 1);
    }
    // strace pads the process id to a column.
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    space = text.find(' ');
    std::string_view stamp = text.substr(0, space);
    size_t dot = stamp.find('.');
    if (space == std::string_view::npos || dot == std::string_view::npos || stamp.size() - dot != 7)
        return why = "no time stamp (strace -ttt)", false;
    // 12.000345 becomes 12 * 1000000 + 345 = 12000345, which holds only because the fraction was
    // checked to have six places.
    out.at = number(stamp.substr(0, dot)) * 1000000 + number(stamp.substr(dot + 1));
    out.rest = text.substr(space + 1);
    return true;
}

// True with out empty means a first half, now held in pending; callers must test out before using
// it. A joined call keeps the time its first half began, not the time it resumed.
bool read_call(std::string_view rest, long long at, std::optional<Unfinished>& pending, std::optional<Call>& out,
               std::string& why)
{
    out.reset();
    std::string whole;
    long long called = at;
    if (rest.starts_with("<... ")) {
        size_t resumed = rest.find(" resumed>");
        if (!pending || resumed == std::string_view::npos)
            return why = "a resumed call that never started", false;
        called = pending->at;
        whole = pending->text + std::string(rest.substr(resumed + 9));
        // Emptied before the test below, so a resumed call that is cut off again can be held once
        // more.
        pending.reset();
    } else {
        whole = std::string(rest);
    }
    const std::string unfinished = " <unfinished ...>";
    if (whole.ends_with(unfinished)) {
        if (pending)
            return why = "two unfinished calls on one thread", false;
        pending = Unfinished{called, whole.substr(0, whole.size() - unfinished.size())};
        return true;
    }
    Call c;
    if (!parse_call(whole, called, c, why))
        return false;
    out = std::move(c);
    return true;
}

std::vector<std::string_view> split_args(std::string_view args)
{
    std::vector<std::string_view> out;
    size_t from = 0;
    for (size_t comma; (comma = top_level(args, from, ',')) != std::string_view::npos;) {
        out.push_back(args.substr(from, comma - from));
        from = comma + 2 <= args.size() && args[comma + 1] == ' ' ? comma + 2 : comma + 1;
    }
    // Empty arguments give no pieces, and a trailing comma adds no empty one. The pieces are views
    // into args and last no longer than its text.
    if (from < args.size())
        out.push_back(args.substr(from));
    return out;
}

// Finds a member of the outermost braces only; for a nested one, call it again on the part
// returned. The '=' must follow the name directly, so tv_sec does not match tv_section=1. Absent
// and empty members look alike.
std::string_view field(std::string_view braces, std::string_view name)
{
    if (braces.starts_with("{") && braces.ends_with("}"))
        braces = braces.substr(1, braces.size() - 2);
    for (auto part : split_args(braces))
        if (part.starts_with(name) && part.size() > name.size() && part[name.size()] == '=')
            return part.substr(name.size() + 1);
    return {};
}

long long number(std::string_view s)
{
    long long n = 0;
    // Reads decimal digits up to the first other character, so "12>" gives 12. With no digits, or
    // a value too large, from_chars leaves n at 0.
    std::from_chars(s.data(), s.data() + s.size(), n);
    return n;
}

// {tv_sec=1, tv_nsec=500000999} gives 1000000 + 500000 = 1500000, the odd nanoseconds dropped.
// Text with none of these fields gives 0.
long long micros(std::string_view timespec)
{
    long long us = number(field(timespec, "tv_sec")) * 1000000;
    if (auto ns = field(timespec, "tv_nsec"); !ns.empty())
        return us + number(ns) / 1000;
    return us + number(field(timespec, "tv_usec"));
}

// nullopt means the text is no set at all, which is different from "[]", an empty one. Names
// signal_number answers with 0 are passed over.
std::optional<SignalSet> signal_set(std::string_view s)
{
    bool complement = s.starts_with("~");
    if (complement)
        s.remove_prefix(1);
    if (!s.starts_with("[") || !s.ends_with("]"))
        return std::nullopt;
    s = s.substr(1, s.size() - 2);
    SignalSet set;
    while (!s.empty()) {
        size_t space = s.find(' ');
        if (int n = signal_number(s.substr(0, space)))
            set.set(n);
        s = space == std::string_view::npos ? std::string_view{} : s.substr(space + 1);
    }
    if (complement) {
        set.flip();
        // flip turned on bit 0 too, which stands for no signal.
        set.reset(0);
    }
    return set;
}

std::string si_code(std::string_view info)
{
    size_t code = info.find("si_code=");
    if (code == std::string_view::npos)
        return "";
    return std::string(info.substr(code + 8, info.find_first_of(",}", code) - code - 8));
}

// Puts n bytes together lowest first, n being at most 8 for the shift to hold. Four bytes are read
// as a signed int: ff ff ff ff gives -1, while two bytes ff ff give 65535.
std::optional<long long> bytes_number(const std::string& b, size_t k, size_t n)
{
    if (b.size() < k + n)
        return std::nullopt;
    unsigned long long v = 0;
    for (size_t i = 0; i < n; ++i)
        v |= static_cast<unsigned long long>(static_cast<unsigned char>(b[k + i])) << (8 * i);
    return n == 4 ? static_cast<long long>(static_cast<int>(v)) : static_cast<long long>(v);
}

std::string code_name(long long code)
{
    switch (code) {
    case 0x80: return "SI_KERNEL";
    case 0: return "SI_USER";
    case -1: return "SI_QUEUE";
    case -2: return "SI_TIMER";
    case -4: return "SI_ASYNCIO";
    case -6: return "SI_TKILL";
    default: return std::to_string(code);
    }
}

}  // namespace timeline::reading
