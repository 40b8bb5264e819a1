/*
 * Turns timed terminal output into a recording, a text with one JSON value to a line, reads such a
 * text back, and works out what the screen showed at a given time. from_chunks makes the events,
 * cut between characters and with rising times, and to_text writes them under a header. parse
 * takes the lines one by one through a small recursive JSON reader and turns down what is not a
 * header or an output event; read_file does this for a file. screen_at replays the events through
 * a fresh libvterm terminal. Nothing is kept between calls, and reading failures come back as
 * false with the reason in why.
 */
#include "cast_file.h"

#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

namespace casts {

namespace {

// Length of the UTF-8 sequence that starts with byte c; 1 for a stray byte.
size_t sequence_length(unsigned char c)
{
    if (c >= 0xF0 && c < 0xF8)
        return 4;
    if (c >= 0xE0)
        return 3;
    if (c >= 0xC0)
        return 2;
    return 1;
}

// Bytes at the end of s that begin a character not yet complete.
size_t incomplete_tail(const std::string& s)
{
    // At most three bytes are looked at, since a four-byte character lacks at least one when it is
    // cut. After "a" E2 82, the byte 82 is a continuation and E2, two back, wants three bytes, so
    // the tail is 2. With AC added, E2 is three back and complete, so the tail is 0.
    for (size_t back = 1; back <= 3 && back <= s.size(); ++back) {
        auto c = static_cast<unsigned char>(s[s.size() - back]);
        if ((c & 0xC0) == 0x80)
            continue;  // a continuation byte: look further back
        return sequence_length(c) > back ? back : 0;
    }
    // Empty text, or nothing but continuation bytes in reach: no start of a character to wait for,
    // so nothing is held back.
    return 0;
}


std::string quoted(const std::string& s)
{
    std::string out = "\"";
    for (char ch : s) {
        // As a signed char, a byte from 0x80 up would be negative, pass the test for below 0x20
        // and be escaped as a control character.
        auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// --- a small JSON reader, enough to check the format strictly ---

struct Value {
    enum class Kind { null, boolean, number, string, array, object } kind = Kind::null;
    double number = 0;
    std::string text;
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;

    // The first member of that name, if the object has it twice. A value that is no object has no
    // members and gives null, so callers may ask before they check the kind. The pointer is into
    // this value and lives no longer than it does.
    const Value* member(const std::string& name) const
    {
        for (const auto& m : members)
            if (m.first == name)
                return &m.second;
        return nullptr;
    }
};

// Recursive descent over one string, held by reference, so the string must outlive the reader. at_
// is the next character to read and never passes the end; each method leaves it just after what it
// took, or near the fault when it fails.
class Reader {
public:
    explicit Reader(const std::string& s) : s_(s) {}

    // The whole string must be one value with blanks around it: "1 2" fails at character 3.
    bool document(Value& v, std::string& why)
    {
        if (!value(v, why))
            return false;
        blanks();
        if (at_ != s_.size())
            return fail("text after the value", why);
        return true;
    }

private:
    const std::string& s_;
    size_t at_ = 0;

    // Returns false so that a caller can fail and return in one statement. Positions are told from
    // 1, while at_ counts from 0.
    bool fail(const std::string& what, std::string& why)
    {
        why = what + " at character " + std::to_string(at_ + 1);
        return false;
    }
    void blanks()
    {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\r' || s_[at_] == '\n'))
            ++at_;
    }
    // Moves on only if all of w is there, so a failed try costs nothing and the next word can be
    // tried at the same place. Near the end of the text the comparison is with a shorter piece and
    // simply differs.
    bool word(const char* w)
    {
        size_t n = std::char_traits<char>::length(w);
        if (s_.compare(at_, n, w) != 0)
            return false;
        at_ += n;
        return true;
    }

    bool value(Value& v, std::string& why)
    {
        blanks();
        if (at_ >= s_.size())
            return fail("no value", why);
        char c = s_[at_];
        if (c == '{')
            return object(v, why);
        if (c == '[')
            return array(v, why);
        if (c == '"') {
            v.kind = Value::Kind::string;
            return string(v.text, why);
        }
        if (word("true") || word("false")) {
            v.kind = Value::Kind::boolean;
            return true;
        }
        if (word("null"))
            return true;
        // Whatever began with none of the other forms is tried as a number, which is why its first
        // failure says "not a value".
        return number(v, why);
    }

    bool number(Value& v, std::string& why)
    {
        size_t start = at_;
        if (at_ < s_.size() && s_[at_] == '-')
            ++at_;
        // Takes a run of digits and says whether there was at least one; the whole part, the
        // fraction and the exponent each need one, so "-", "1." and "1e+" are turned down.
        auto digits = [&] {
            size_t from = at_;
            while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9')
                ++at_;
            return at_ > from;
        };
        if (!digits())
            return fail("not a value", why);
        if (at_ < s_.size() && s_[at_] == '.') {
            ++at_;
            if (!digits())
                return fail("no digits after the decimal point", why);
        }
        if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
            ++at_;
            if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-'))
                ++at_;
            if (!digits())
                return fail("no digits in the exponent", why);
        }
        v.kind = Value::Kind::number;
        v.number = std::strtod(s_.substr(start, at_ - start).c_str(), nullptr);
        return true;
    }

    // Adds four hex digits to out, each shifting the earlier ones up by four bits: "001b" gives
    // 0x1B. The length is checked first, so the loop can read without looking for the end.
    bool hex4(unsigned& out, std::string& why)
    {
        if (at_ + 4 > s_.size())
            return fail("short \\u escape", why);
        out = 0;
        for (int i = 0; i < 4; ++i) {
            char h = s_[at_++];
            out <<= 4;
            if (h >= '0' && h <= '9')
                out |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f')
                out |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                out |= static_cast<unsigned>(h - 'A' + 10);
            else
                return fail("bad \\u escape", why);
        }
        return true;
    }

    // Called with at_ on the opening quote; appends the decoded text to out and leaves at_ after
    // the closing quote.
    bool string(std::string& out, std::string& why)
    {
        ++at_;  // the opening quote
        while (at_ < s_.size()) {
            auto c = static_cast<unsigned char>(s_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20)
                return fail("a control character inside a string", why);
            if (c != '\\') {
                out += static_cast<char>(c);
                ++at_;
                continue;
            }
            if (++at_ >= s_.size())
                break;
            char e = s_[at_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned u = 0;
                if (!hex4(u, why))
                    return false;
                if (u >= 0xD800 && u < 0xDC00) {
                    unsigned low = 0;
                    if (!word("\\u") || !hex4(low, why) || low < 0xDC00 || low >= 0xE000)
                        return fail("a lone surrogate", why);
                    u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                } else if (u >= 0xDC00 && u < 0xE000) {
                    return fail("a lone surrogate", why);
                }
                harness::append_utf8(out, static_cast<char32_t>(u));
                break;
            }
            default:
                return fail("bad escape", why);
            }
        }
        return fail("unterminated string", why);
    }

    bool array(Value& v, std::string& why)
    {
        v.kind = Value::Kind::array;
        ++at_;
        blanks();
        if (at_ < s_.size() && s_[at_] == ']') {
            ++at_;
            return true;
        }
        // A comma leads straight back to value, so one before the closing bracket fails: in "[1,]"
        // the bracket is no value.
        while (true) {
            Value item;
            if (!value(item, why))
                return false;
            v.items.push_back(std::move(item));
            blanks();
            if (at_ < s_.size() && s_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < s_.size() && s_[at_] == ']') {
                ++at_;
                return true;
            }
            return fail("expected , or ]", why);
        }
    }

    bool object(Value& v, std::string& why)
    {
        v.kind = Value::Kind::object;
        ++at_;
        blanks();
        if (at_ < s_.size() && s_[at_] == '}') {
            ++at_;
            return true;
        }
        // After a comma a name must follow, so "{}" is accepted above but a comma before the
        // closing brace is not. Members keep their order, and a repeated name is stored again.
        while (true) {
            blanks();
            if (at_ >= s_.size() || s_[at_] != '"')
                return fail("expected a member name", why);
            std::string name;
            if (!string(name, why))
                return false;
            blanks();
            if (at_ >= s_.size() || s_[at_] != ':')
                return fail("expected :", why);
            ++at_;
            Value item;
            if (!value(item, why))
                return false;
            v.members.emplace_back(std::move(name), std::move(item));
            blanks();
            if (at_ < s_.size() && s_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < s_.size() && s_[at_] == '}') {
                ++at_;
                return true;
            }
            return fail("expected , or }", why);
        }
    }
};

// Takes null for a missing member and says no, so the header check can hand it what member
// returned.
bool whole_positive(const Value* v)
{
    return v && v->kind == Value::Kind::number && v->number >= 1 && v->number == std::floor(v->number);
}

}  // namespace

// Expects chunks in order of time: it stops at the first one later than until.
Cast from_chunks(int width, int height, const std::vector<harness::Chunk>& chunks,
                 harness::Clock::duration until)
{
    Cast cast{width, height, {}};
    // The times go out to the microsecond, and must rise at that precision to
    // be read back: one that would not is put a microsecond after the last.
    long long last_us = -1;
    // Starting from -1 lets the first event have time 0. Two chunks that both round to 1000000
    // microseconds go out as 1.000000 and 1.000001.
    auto rising = [&](harness::Clock::duration at) {
        long long us = std::chrono::round<std::chrono::microseconds>(at).count();
        last_us = std::max(us, last_us + 1);
        return static_cast<double>(last_us) / 1e6;
    };
    // The start of a character cut by the end of a chunk waits here for the next chunk, so that no
    // event's string ends inside a character. It then goes out with the later chunk's time.
    std::string carry;
    for (const auto& c : chunks) {
        if (c.at > until)
            break;
        std::string text = carry + c.bytes;
        size_t tail = incomplete_tail(text);
        carry = text.substr(text.size() - tail);
        text.erase(text.size() - tail);
        if (!text.empty())
            cast.events.push_back({rising(c.at), text});
    }
    // A last event is added even with no text, so that the recording lasts until the end asked
    // for; it also takes any bytes still carried.
    cast.events.push_back({rising(until), carry});
    return cast;
}

std::string to_text(const Cast& cast, const std::string& title)
{
    std::ostringstream out;
    out << "{\"version\": 2, \"width\": " << cast.width << ", \"height\": " << cast.height
        << ", \"title\": " << quoted(title) << ", \"env\": {\"TERM\": \"xterm\"}}\n";
    for (const auto& e : cast.events) {
        // Six fixed decimals keep the microseconds from_chunks made distinct; a stream's default
        // of six significant digits would turn 12.345678 into 12.3457.
        char at[32];
        std::snprintf(at, sizeof at, "%.6f", e.at);
        out << "[" << at << ", \"o\", " << quoted(e.text) << "]\n";
    }
    return out.str();
}

bool parse(const std::string& text, Cast& cast, std::string& why)
{
    cast = Cast{};
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // Below any time allowed, so a first event at 0 passes.
    double last = -1;
    while (std::getline(lines, line)) {
        ++number;
        std::string where = "line " + std::to_string(number) + ": ";
        Value v;
        std::string fault;
        // A blank line is turned down too, as it holds no value.
        if (!Reader(line).document(v, fault)) {
            why = where + fault;
            return false;
        }
        if (number == 1) {
            const Value* version = v.member("version");
            if (v.kind != Value::Kind::object || !version || version->kind != Value::Kind::number ||
                version->number != 2) {
                why = where + "the header is not an object with \"version\": 2";
                return false;
            }
            if (!whole_positive(v.member("width")) || !whole_positive(v.member("height"))) {
                why = where + "the header has no whole positive width and height";
                return false;
            }
            // Both members are known to be there after the check above.
            cast.width = static_cast<int>(v.member("width")->number);
            cast.height = static_cast<int>(v.member("height")->number);
            continue;
        }
        // The count is tested before the items are looked at, so a short array is turned down
        // without reading past its end.
        if (v.kind != Value::Kind::array || v.items.size() != 3 || v.items[0].kind != Value::Kind::number ||
            v.items[1].kind != Value::Kind::string || v.items[2].kind != Value::Kind::string) {
            why = where + "not an event [time, type, text]";
            return false;
        }
        if (v.items[1].text != "o") {
            why = where + "an event of type \"" + v.items[1].text + "\", not output";
            return false;
        }
        double at = v.items[0].number;
        // The test for below 0 is needed for the first event: -0.5 is above the starting -1. Equal
        // times are turned down as well as falling ones.
        if (at < 0 || at <= last) {
            why = where + "time " + std::to_string(at) + " does not come after " + std::to_string(last);
            return false;
        }
        last = at;
        cast.events.push_back({at, v.items[2].text});
    }
    if (number == 0) {
        why = "no header";
        return false;
    }
    return true;
}

bool read_file(const std::string& path, Cast& cast, std::string& why)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot open " + path;
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!parse(text, cast, why)) {
        why = path + ": " + why;
        return false;
    }
    return true;
}

// Events at exactly until are included. Each row comes back as UTF-8 without its trailing blanks,
// and there are always as many rows as the cast is high.
std::vector<std::string> screen_at(const Cast& cast, double until)
{
    VTerm* vt = vterm_new(cast.height, cast.width);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    for (const auto& e : cast.events) {
        if (e.at > until)
            break;
        vterm_input_write(vt, e.text.data(), e.text.size());
    }
    vterm_screen_flush_damage(screen);
    std::vector<std::string> rows;
    for (int r = 0; r < cast.height; ++r) {
        std::string row;
        for (int c = 0; c < cast.width; ++c) {
            VTermScreenCell cell{};
            bool got = vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
            harness::append_utf8(row, got && cell.chars[0] ? static_cast<char32_t>(cell.chars[0]) : U' ');
        }
        // On a row of blanks the search gives npos, and npos + 1 wraps to 0, so the whole row is
        // erased.
        row.erase(row.find_last_not_of(' ') + 1);
        rows.push_back(row);
    }
    vterm_free(vt);
    return rows;
}

}  // namespace casts
