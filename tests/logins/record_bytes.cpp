/*
 * Builds a record by filling it with noise and then overwriting fixed offsets, shifting numbers
 * out a byte at a time so the host's byte order plays no part.
 */
#include "record_bytes.h"

#include <stdexcept>

namespace {

void put_text(std::string& record, std::size_t at, std::string_view text)
{
    if (text.size() > 32)
        throw std::invalid_argument("a text field holds at most 32 bytes");
    record.replace(at, text.size(), text);
    // A 32-byte text fills its field, and a zero here would land in whatever follows it.
    if (text.size() < 32)
        record[at + text.size()] = '\0';
}

}  // namespace

std::string record_bytes(std::uint16_t type, std::string_view line, std::string_view user,
                         std::int32_t seconds)
{
    std::string record(record_size, '\xA5');
    record[0] = static_cast<char>(type & 0xFF);
    record[1] = static_cast<char>(type >> 8);
    put_text(record, 8, line);
    put_text(record, 44, user);
    // Unsigned, so the shifts bring in no sign bits: 1700000000 is 0x6553F100 and is stored as 00
    // F1 53 65.
    auto s = static_cast<std::uint32_t>(seconds);
    for (int i = 0; i < 4; ++i)
        record[340 + i] = static_cast<char>((s >> (8 * i)) & 0xFF);
    return record;
}
