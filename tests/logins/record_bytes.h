#pragma once
// Login records written byte by byte at the file format's offsets, without <utmp.h>,
// so tests check the program's view of the layout against an independent one.

#include <cstdint>
#include <string>
#include <string_view>

constexpr std::size_t record_size = 384;
constexpr std::uint16_t user_process = 7;

// One 384-byte record: type word at 0, terminal line at 8, user name at 44 (each up to
// 32 bytes, a zero byte after a shorter text), login seconds at 340, little-endian.
// Every other byte, and the rest of each text field after its zero, is noise (0xA5).
std::string record_bytes(std::uint16_t type, std::string_view line, std::string_view user,
                         std::int32_t seconds);

// A user-process record.
inline std::string session(std::string_view user, std::string_view line, std::int32_t seconds)
{
    return record_bytes(user_process, line, user, seconds);
}
