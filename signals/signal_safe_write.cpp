#include "signal_safe_write.h"

#include <cerrno>
#include <cstddef>

#include "lost_output.h"
#include "write_all.h"

namespace {

// Longer than any text the handlers write; a longer one is cut short.
constexpr int line_size = 128;

// A lost line is never a success.
void write_line(const char* line, int length)
{
    if (!write_all(1, line, static_cast<std::size_t>(length)))
        output_lost_in_handler(errno);
}

int append_text(char* line, int used, const char* text)
{
    while (*text != '\0' && used < line_size)
        line[used++] = *text++;
    return used;
}

int append_number(char* line, int used, int number)
{
    char digits[12];
    int count = 0;
    // Count in the negative range, which also holds the most negative int.
    int rest = number < 0 ? number : -number;
    do {
        digits[count++] = static_cast<char>('0' - rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (number < 0 && used < line_size)
        line[used++] = '-';
    while (count > 0 && used < line_size)
        line[used++] = digits[--count];
    return used;
}

} // namespace

void write_text(const char* text)
{
    char line[line_size];
    write_line(line, append_text(line, 0, text));
}

void write_number_text(const char* before, int number, const char* after)
{
    char line[line_size];
    int used = append_text(line, 0, before);
    used = append_number(line, used, number);
    used = append_text(line, used, after);
    write_line(line, used);
}
