/*
 * Turns timed chunks of terminal output into asciicast text, reads such text back, and replays a
 * recording on libvterm to give the rows its screen showed. Data goes from chunks to a Cast, from
 * there to one JSON value a line, and back to a Cast through a parser that refuses whatever breaks
 * the format's order or shape. Rising event times tie these steps together: building makes them
 * rise, parsing insists on it, and replaying stops at the first event past the moment asked for.
 */
#include "cast_file.h"

#include <nlohmann/json.hpp>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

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
    // Three bytes back is enough, since the longest sequence has four. With s ending in E2 82,
    // back 1 is a continuation byte and back 2 starts a sequence of three, so 2 is returned.
    for (size_t back = 1; back <= 3 && back <= s.size(); ++back) {
        auto c = static_cast<unsigned char>(s[s.size() - back]);
        if ((c & 0xC0) == 0x80)
            continue;  // a continuation byte: look further back
        return sequence_length(c) > back ? back : 0;
    }
    // Reached when s is empty or its last bytes are all continuation bytes, as after a complete
    // four-byte character: nothing is held back.
    return 0;
}


std::string quoted(const std::string& s)
{
    std::string out = "\"";
    for (char ch : s) {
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

using nlohmann::json;

bool whole_positive(const json& header, const char* name)
{
    auto it = header.find(name);
    return it != header.end() && it->is_number_integer() && it->get<long long>() >= 1;
}

}  // namespace

Cast from_chunks(int width, int height, const std::vector<harness::Chunk>& chunks,
                 harness::Clock::duration until)
{
    Cast cast{width, height, {}};
    // The times go out to the microsecond, and must rise at that precision to
    // be read back: one that would not is put a microsecond after the last.
    long long last_us = -1;
    auto rising = [&](harness::Clock::duration at) {
        long long us = std::chrono::round<std::chrono::microseconds>(at).count();
        // Starting from -1 lets a first chunk at 0 keep its time; two chunks both at 1.5 s become
        // 1500000 and 1500001.
        last_us = std::max(us, last_us + 1);
        return static_cast<double>(last_us) / 1e6;
    };
    std::string carry;
    for (const auto& c : chunks) {
        // Relies on chunks being in time order; one exactly at until is still taken.
        if (c.at > until)
            break;
        std::string text = carry + c.bytes;
        size_t tail = incomplete_tail(text);
        // A character split between two reads is held here and goes out whole, with the time of
        // the chunk that completes it.
        carry = text.substr(text.size() - tail);
        text.erase(text.size() - tail);
        if (!text.empty())
            cast.events.push_back({rising(c.at), text});
    }
    // Added even when there are no chunks, so events is never empty and its last time marks the
    // end of the recording.
    cast.events.push_back({rising(until), carry});
    return cast;
}

std::string to_text(const Cast& cast, const std::string& title)
{
    std::ostringstream out;
    out << "{\"version\": 2, \"width\": " << cast.width << ", \"height\": " << cast.height
        << ", \"title\": " << quoted(title) << ", \"env\": {\"TERM\": \"xterm\"}}\n";
    for (const auto& e : cast.events) {
        char at[32];
        // Six decimals keep times one microsecond apart distinct in the text.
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
    double last = -1;
    while (std::getline(lines, line)) {
        ++number;
        std::string where = "line " + std::to_string(number) + ": ";
        json v;
        try {
            // An empty line is a parse error too, so blank lines are refused.
            v = json::parse(line);  // strict: one value, nothing after it
        } catch (const json::parse_error& e) {
            why = where + e.what();
            return false;
        }
        if (number == 1) {
            auto version = v.is_object() ? v.find("version") : v.end();
            if (!v.is_object() || version == v.end() || !version->is_number() || *version != 2) {
                why = where + "the header is not an object with \"version\": 2";
                return false;
            }
            if (!whole_positive(v, "width") || !whole_positive(v, "height")) {
                why = where + "the header has no whole positive width and height";
                return false;
            }
            cast.width = v["width"].get<int>();
            cast.height = v["height"].get<int>();
            continue;
        }
        if (!v.is_array() || v.size() != 3 || !v[0].is_number() || !v[1].is_string() || !v[2].is_string()) {
            why = where + "not an event [time, type, text]";
            return false;
        }
        if (v[1] != "o") {
            why = where + "an event of type " + v[1].dump() + ", not output";
            return false;
        }
        double at = v[0].get<double>();
        // The test for negative times is needed besides the order: -0.5 would pass as later than
        // the initial -1.
        if (at < 0 || at <= last) {
            why = where + "time " + std::to_string(at) + " does not come after " + std::to_string(last);
            return false;
        }
        last = at;
        cast.events.push_back({at, v[2].get<std::string>()});
    }
    // Only empty text gets here with no line read; a header without events is accepted.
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
        // For a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is
        // erased.
        row.erase(row.find_last_not_of(' ') + 1);
        rows.push_back(row);
    }
    vterm_free(vt);
    return rows;
}

}  // namespace casts
