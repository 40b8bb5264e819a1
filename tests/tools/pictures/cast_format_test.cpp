// The reader the recordings are checked with turns down what is not asciicast v2.

#include <gtest/gtest.h>

#include <string>

#include "cast_file.h"

namespace {

// A valid first line, so cases that append to it are turned down for their event lines.
const std::string header = "{\"version\": 2, \"width\": 80, \"height\": 24}\n";

struct Bad {
    const char* name;
    std::string text;
};

void PrintTo(const Bad& b, std::ostream* os) { *os << b.name; }

class CastFormatRejects : public ::testing::TestWithParam<Bad> {};

TEST_P(CastFormatRejects, TheFile)
{
    casts::Cast cast;
    std::string why;
    EXPECT_FALSE(casts::parse(GetParam().text, cast, why));
    EXPECT_FALSE(why.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CastFormatRejects,
    ::testing::Values(
        Bad{"empty", ""},
        Bad{"version1", "{\"version\": 1, \"width\": 80, \"height\": 24}\n"},
        Bad{"no_height", "{\"version\": 2, \"width\": 80}\n"},
        Bad{"fractional_width", "{\"version\": 2, \"width\": 80.5, \"height\": 24}\n"},
        Bad{"header_not_object", "[2, 80, 24]\n"},
        Bad{"time_falls", header + "[0.5, \"o\", \"a\"]\n[0.4, \"o\", \"b\"]\n"},
        Bad{"time_repeats", header + "[0.5, \"o\", \"a\"]\n[0.5, \"o\", \"b\"]\n"},
        Bad{"negative_time", header + "[-0.1, \"o\", \"a\"]\n"},
        Bad{"input_event", header + "[0.1, \"i\", \"a\"]\n"},
        Bad{"two_fields", header + "[0.1, \"o\"]\n"},
        Bad{"time_as_string", header + "[\"0.1\", \"o\", \"a\"]\n"},
        Bad{"raw_control_character", header + "[0.1, \"o\", \"\x1b[H\"]\n"},
        Bad{"unterminated_string", header + "[0.1, \"o\", \"abc]\n"},
        Bad{"lone_surrogate", header + "[0.1, \"o\", \"\\ud800\"]\n"},
        Bad{"trailing_text", header + "[0.1, \"o\", \"a\"] x\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CastFormat, WrittenCastReadsBackToTheSameScreen)
{
    using namespace std::chrono_literals;
    // A character split over two chunks, control bytes, quotes and backslashes.
    std::vector<harness::Chunk> chunks = {
        {10ms, "\x1b[2;3Hsa\xc3"}, {20ms, "\xa9 \"q\" \\\r\n\tend"}};
    casts::Cast written = casts::from_chunks(20, 4, chunks, 500ms);
    std::string text = casts::to_text(written, "t");
    casts::Cast read;
    std::string why;
    ASSERT_TRUE(casts::parse(text, read, why)) << why << "\n" << text;
    // Two chunks give three events: the last marks the end of the recording at 500 ms.
    ASSERT_EQ(read.events.size(), 3u);
    EXPECT_EQ(read.events[0].text, "\x1b[2;3Hsa");
    // The byte 0xc3 ended the first chunk but is held over to join 0xa9 here, so each event's text
    // is whole UTF-8.
    EXPECT_EQ(read.events[1].text, "\xc3\xa9 \"q\" \\\r\n\tend");
    EXPECT_DOUBLE_EQ(read.events[2].at, 0.5);
    auto rows = casts::screen_at(read, 1.0);
    ASSERT_EQ(rows.size(), 4u);
    // The cursor move counts from one: row 2, column 3 is rows[1] after two blanks.
    EXPECT_EQ(rows[1], "  sa\xc3\xa9 \"q\" \\");
    // The carriage return and line feed lead to column 0 of the next row, and the tab moves on to
    // column 8.
    EXPECT_EQ(rows[2], "        end");
    // Before the second chunk, only the first shows.
    EXPECT_EQ(casts::screen_at(read, 0.015)[1], "  sa");
}

// Times go out to the microsecond: chunks closer than that, and a last chunk
// at the very moment the recording ends, must still read back with rising times.
TEST(CastFormat, TimesRiseAtThePrecisionWritten)
{
    using namespace std::chrono_literals;
    // At microsecond precision "a" and "b" would both fall at 0.010000, and parse turns down a
    // repeated time.
    std::vector<harness::Chunk> chunks = {{10ms, "a"}, {10ms + 300ns, "b"}, {10ms + 700ns, "c"}, {40ms, "d"}};
    casts::Cast written = casts::from_chunks(20, 4, chunks, 40ms);
    casts::Cast read;
    std::string why;
    ASSERT_TRUE(casts::parse(casts::to_text(written, "t"), read, why)) << why;
    // Four chunks and the end marker, none merged or dropped although some times nearly coincide.
    ASSERT_EQ(read.events.size(), 5u);
    EXPECT_EQ(read.events[1].text, "b");
    EXPECT_EQ(read.events[3].text, "d");
    // The 10 us tolerance leaves room for times moved apart by a few microseconds to keep them
    // rising.
    EXPECT_NEAR(read.events[3].at, 0.040, 1e-5);
    EXPECT_NEAR(read.events[4].at, 0.040, 1e-5) << "the end holds the last screen, just after it";
}

}  // namespace
