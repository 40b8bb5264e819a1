// libFuzzer target for userlist's display functions. The input is cut into
// 384-byte login records (a trailing fragment is dropped, as userlist drops
// it); each record goes through show_info, show_name and showtime, and what
// they write is checked against the file's layout, read here byte by byte.
//
// The functions write through stdio to stdout; stdout is pointed at a stream
// that keeps the bytes in memory, so no system call is made per record.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "show_record.h"

namespace {

constexpr std::size_t record_size = 384;
constexpr std::size_t type_at = 0, line_at = 8, user_at = 44, seconds_at = 340;
constexpr std::size_t text_width = 32;

// What the functions wrote since the last take(); more than this is a fault anyway.
char kept[4096];
std::size_t kept_size = 0;
std::size_t written = 0; // all bytes, kept or not

ssize_t keep(void*, const char* bytes, size_t size)
{
    for (size_t i = 0; i < size && kept_size < sizeof kept; ++i)
        kept[kept_size++] = bytes[i];
    written += size;
    return static_cast<ssize_t>(size);
}

template <typename Call>
std::string_view take(Call call)
{
    kept_size = 0;
    written = 0;
    call();
    fflush(stdout);
    return {kept, written <= sizeof kept ? written : sizeof kept};
}

std::string printable(std::string_view bytes)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

[[noreturn]] void fail(const char* function, std::size_t record, std::string_view got, std::string_view expected)
{
    fprintf(stderr, "\n%s, record %zu: wrote %zu bytes \"%s\"\n  expected %zu bytes \"%s\"\n", function, record,
            written, printable(got).c_str(), expected.size(), printable(expected).c_str());
    abort();
}

// A text field: its bytes up to the first zero, at most all 32 of them.
std::string_view field(const std::uint8_t* record, std::size_t at)
{
    const char* text = reinterpret_cast<const char*>(record + at);
    return {text, strnlen(text, text_width)};
}

// At most 8 bytes, blanks on the right to 8 columns.
std::string column8(std::string_view text)
{
    std::string out(text.substr(0, 8));
    out.resize(8, ' ');
    return out;
}

// "Mmm dd hh:mm" in the local zone, or nothing when the time has no calendar date.
std::string month_day_time(std::int64_t seconds)
{
    time_t t = static_cast<time_t>(seconds);
    struct tm parts;
    char text[64];
    if (localtime_r(&t, &parts) == nullptr)
        return "";
    std::size_t n = strftime(text, sizeof text, "%b %e %H:%M", &parts);
    return {text, n};
}

void check_record(const std::uint8_t* bytes, std::size_t index)
{
    struct utmp record;
    memcpy(&record, bytes, sizeof record);

    std::int16_t type;
    std::int32_t seconds;
    std::int64_t wide;
    memcpy(&type, bytes + type_at, sizeof type);
    memcpy(&seconds, bytes + seconds_at, sizeof seconds);
    memcpy(&wide, bytes + seconds_at, sizeof wide); // any 64-bit value for showtime
    const bool shown = type == 7;

    std::string expected_full, expected_name;
    if (shown) {
        expected_full = column8(field(bytes, user_at)) + ' ' + column8(field(bytes, line_at)) + ' ' +
                        month_day_time(seconds) + '\n';
        expected_name = std::string(field(bytes, user_at)) + '\n';
    }

    std::string_view full = take([&] { show_info(&record); });
    if (full.size() != (shown ? 31u : 0u) || full != expected_full)
        fail("show_info", index, full, expected_full);

    std::string_view name = take([&] { show_name(&record); });
    if (name != expected_name)
        fail("show_name", index, name, expected_name);

    // Twelve bytes for every time; the date itself wherever the calendar
    // reaches (past it there is no text to take the 12 bytes from).
    std::string_view time = take([&] { showtime(static_cast<time_t>(wide)); });
    std::string expected_time = month_day_time(wide);
    bool dated = expected_time.size() == 12 && wide > -(std::int64_t{1} << 55) && wide < (std::int64_t{1} << 55);
    if (time.size() != 12 || (dated && time != expected_time))
        fail("showtime", index, time, dated ? expected_time : std::string(12, '?'));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Dates are checked in one fixed zone, whatever the machine's.
    setenv("TZ", "UTC", 1);
    tzset();
    cookie_io_functions_t io{};
    io.write = keep;
    FILE* memory = fopencookie(nullptr, "w", io);
    if (memory == nullptr) {
        perror("fopencookie");
        abort();
    }
    setvbuf(memory, nullptr, _IOFBF, sizeof kept);
    stdout = memory; // glibc's stdout is an ordinary variable
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; (i + 1) * record_size <= size; ++i)
        check_record(data + i * record_size, i);
    return 0;
}
