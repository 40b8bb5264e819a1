// The display functions, called directly on records built byte by byte and on records
// written by glibc's own login-record writer.

#include <gtest/gtest.h>

#include <paths.h>
#include <stdlib.h>
#include <unistd.h>
#include <utmp.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "capture_stdout.h"
#include "record_bytes.h"
#include "show_record.h"

namespace {

constexpr std::int32_t min32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t max32 = std::numeric_limits<std::int32_t>::max();

// Both are exactly 32 bytes long, so they fill their fields and leave no room for a terminating
// zero. A reader that relied on one would run into the bytes behind the field.
const std::string name32 = "0123456789abcdefghijklmnopqrstuv";
const std::string line32 = "pts/long-line-name-of-32-bytes-x";

// Changing the environment is not enough by itself: tzset makes the C library take up the new
// value.
void set_zone(const char* tz)
{
    setenv("TZ", tz, 1);
    tzset();
}

// The texts below are for UTC; the zone is pinned for every test.
class ShowRecord : public ::testing::Test {
protected:
    // Runs before each test, so a zone left behind by ShowtimeFollowsTheLocalZone does not reach
    // the next one.
    void SetUp() override { set_zone("UTC"); }
};

// Copies the bytes instead of casting the string's buffer, which holds no struct utmp object. The
// size check ties the 384 bytes of record_bytes to glibc's own struct. It is an EXPECT because the
// ASSERT macros need a function returning void.
struct utmp as_record(const std::string& bytes)
{
    struct utmp record;
    EXPECT_EQ(bytes.size(), sizeof record);
    std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

// Gives an empty string for a record that show_info skips, which is how the tests recognise a
// skipped one.
std::string info_of(const struct utmp& record)
{
    return capture_stdout([&] { show_info(&record); });
}

std::string name_of(const struct utmp& record)
{
    return capture_stdout([&] { show_name(&record); });
}

std::string time_of(time_t t)
{
    return capture_stdout([&] { showtime(t); });
}

struct RecordCase {
    const char* what;
    std::string record;
    std::string full;  // what show_info writes
    std::string name;  // what show_name writes
};

TEST_F(ShowRecord, UserProcessRecordsBuiltByteByByte)
{
    // The bytes behind a short text's zero are 0xA5 noise, so reading past the zero would show in
    // the output. In the full line a name is cut or padded to 8 bytes, while show_name writes all
    // of it: "abcdefghi" gives "abcdefgh" in one and "abcdefghi" in the other.
    const RecordCase cases[] = {
        {"a session", session("alice", "pts/0", 1700000000), "alice    pts/0    Nov 14 22:13\n", "alice\n"},
        {"name of 8 bytes", session("abcdefgh", "tty1", 0), "abcdefgh tty1     Jan  1 00:00\n", "abcdefgh\n"},
        {"name of 9 bytes, cut in the full line only", session("abcdefghi", "tty1", 0),
         "abcdefgh tty1     Jan  1 00:00\n", "abcdefghi\n"},
        {"name filling its 32 bytes with no zero byte", session(name32, "tty1", 0),
         "01234567 tty1     Jan  1 00:00\n", name32 + "\n"},
        {"line filling its 32 bytes with no zero byte", session("root", line32, 0),
         "root     pts/long Jan  1 00:00\n", "root\n"},
        {"both texts full", session(name32, line32, 0), "01234567 pts/long Jan  1 00:00\n", name32 + "\n"},
        {"empty line is 8 blanks", session("dave", "", 0), "dave              Jan  1 00:00\n", "dave\n"},
        {"empty name", session("", "tty3", 0), "         tty3     Jan  1 00:00\n", "\n"},
        {"bytes counted, not characters", session("jos\xC3\xA9", "tty4", 0),
         "jos\xC3\xA9    tty4     Jan  1 00:00\n", "jos\xC3\xA9\n"},
        {"time -1 widened with its sign", session("t", "l", -1), "t        l        Dec 31 23:59\n", "t\n"},
        {"largest 32-bit time", session("t", "l", max32), "t        l        Jan 19 03:14\n", "t\n"},
        {"smallest 32-bit time", session("t", "l", min32), "t        l        Dec 13 20:45\n", "t\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        struct utmp record = as_record(c.record);
        std::string full = info_of(record);
        EXPECT_EQ(full, c.full);
        // 8 for the name, a blank, 8 for the line, a blank, 12 for the time and the newline make
        // 31, counted in bytes even for the name with a two-byte character.
        EXPECT_EQ(full.size(), 31u);
        EXPECT_EQ(name_of(record), c.name);
    }
}

TEST_F(ShowRecord, EveryOtherTypeWordWritesNothing)
{
    // 0x0107, 0xFF07 and 0x8007 share the low byte 7; 0x0700 is 7 in the wrong byte.
    const std::uint16_t types[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 0x0107, 0xFF07, 0x8007, 0x0700, 0x7FFF, 0xFFFF};
    for (std::uint16_t type : types) {
        SCOPED_TRACE("type word " + std::to_string(type));
        // Line and name are filled in, so a record wrongly taken for a session would show up as
        // text. Type 0x0107 is stored as 07 01: looking at the first byte alone would accept it.
        struct utmp record = as_record(record_bytes(type, "pts/1", "skipped", 0));
        EXPECT_EQ(info_of(record), "");
        EXPECT_EQ(name_of(record), "");
    }
}

TEST_F(ShowRecord, ShowtimeWritesTwelveCharactersOfTheLocalTime)
{
    // The twelve characters match offsets 4 to 15 of ctime's text, as in "Thu Jan  1 00:00:00
    // 1970". The year stands behind them, so a fifth digit in it moves nothing.
    const struct {
        time_t t;
        const char* text;
    } cases[] = {
        {0, "Jan  1 00:00"},
        {-1, "Dec 31 23:59"},
        {max32, "Jan 19 03:14"},
        {min32, "Dec 13 20:45"},
        {1700000000, "Nov 14 22:13"},
        {4102444800, "Jan  1 00:00"},    // 2100: the function itself takes 64 bits
        {253402300800, "Jan  1 00:00"},  // year 10000, a five-digit year in the text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.t));
        EXPECT_EQ(time_of(c.t), c.text);
    }
}

TEST_F(ShowRecord, ShowtimeKeepsTwelveColumnsWhenTheTimeHasNoText)
{
    // ctime gives NULL when the year does not fit an int.
    for (time_t t : {std::numeric_limits<time_t>::max(), std::numeric_limits<time_t>::min()}) {
        SCOPED_TRACE(std::to_string(t));
        // The largest time_t is about 9.2e18 seconds, some 292 billion years, while an int ends
        // near 2.1 billion. If ctime did have a text, the question marks expected below would be
        // wrong, so the test stops here.
        ASSERT_EQ(ctime(&t), nullptr) << "this platform has a text for it after all";
        EXPECT_EQ(time_of(t), "????????????");
    }
}

TEST_F(ShowRecord, ShowtimeFollowsTheLocalZone)
{
    // In these TZ strings a positive offset lies west of Greenwich, so "JST-9" is nine hours ahead
    // of UTC and "EST5" five behind, which puts time 0 on the evening before. The last string
    // carries its own summer-time rule: 09:46 UTC in July becomes 05:46, four hours behind instead
    // of five.
    const struct {
        const char* tz;
        time_t t;
        const char* text;
    } cases[] = {
        {"JST-9", 0, "Jan  1 09:00"},
        {"EST5", 0, "Dec 31 19:00"},
        {"EST5EDT,M3.2.0,M11.1.0", 1720000000, "Jul  3 05:46"},  // summer time
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        set_zone(c.tz);
        EXPECT_EQ(time_of(c.t), c.text);
    }
}

// Records written by glibc's pututline into a file of the test's own.
class ShowRecordGlibc : public ShowRecord {
protected:
    // The file has to exist before the first write, since pututline does not create it. mkstemp
    // replaces the X's in path_ itself, so path_ then holds the real name for utmpname, records
    // and TearDown.
    void SetUp() override
    {
        ShowRecord::SetUp();
        path_ = ::testing::TempDir() + "utmp-writer-XXXXXX";
        int fd = mkstemp(path_.data());
        ASSERT_NE(fd, -1);
        // The descriptor only served to create the file; glibc opens it again by name.
        close(fd);
        ASSERT_EQ(utmpname(path_.c_str()), 0);
    }
    // The login-record file name is state of the whole process. endutent closes the test's file
    // first, then the default name is put back for whatever runs later.
    void TearDown() override
    {
        endutent();
        utmpname(_PATH_UTMP);
        unlink(path_.c_str());
    }

    // Taking the array by reference keeps sizeof at 32 rather than a pointer's size. A shorter
    // text is followed by zeros, unlike the noise of record_bytes; a 32-byte one has no zero at
    // all.
    static void put_text(char (&field)[32], const std::string& text)
    {
        std::memset(field, 0, sizeof field);
        std::memcpy(field, text.data(), std::min(text.size(), sizeof field));
    }

    void write(short type, const char* id, const std::string& line, const std::string& user, std::int32_t sec)
    {
        struct utmp entry;
        std::memset(&entry, 0, sizeof entry);
        entry.ut_type = type;
        entry.ut_pid = 4242;
        // Ids such as "ts/0" fill the four bytes completely; strncpy then adds no zero, and the
        // field needs none.
        std::strncpy(entry.ut_id, id, sizeof entry.ut_id);
        put_text(entry.ut_line, line);
        put_text(entry.ut_user, user);
        std::strncpy(entry.ut_host, "example.test", sizeof entry.ut_host);
        entry.ut_tv.tv_sec = sec;
        // Just short of a full second: the expected times hold only if this part is not rounded
        // up.
        entry.ut_tv.tv_usec = 999999;
        // pututline looks for an entry to replace, by id for process records, and appends if it
        // finds none. Rewinding makes that search start at the top of the file, so callers wanting
        // separate records must pass different ids.
        setutent();
        ASSERT_NE(pututline(&entry), nullptr) << std::strerror(errno);
    }

    // The file read back as the program reads it: 384 bytes at a time.
    std::vector<struct utmp> records()
    {
        std::ifstream in(path_, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.size() % 384, 0u) << "glibc wrote " << bytes.size() << " bytes";
        std::vector<struct utmp> out;
        // The bound admits whole records only, so substr always hands as_record its full 384
        // bytes.
        for (std::size_t at = 0; at + 384 <= bytes.size(); at += 384)
            out.push_back(as_record(bytes.substr(at, 384)));
        return out;
    }

    std::string path_;
};

TEST_F(ShowRecordGlibc, RecordsFromPututlineListAsWritten)
{
    // Six records, of which only the three USER_PROCESS ones are to be listed. Their ids differ,
    // so none replaces another and the file keeps the order of these calls.
    write(BOOT_TIME, "~~", "~", "reboot", 1699990000);
    write(LOGIN_PROCESS, "tty1", "tty1", "LOGIN", 1699990100);
    write(USER_PROCESS, "ts/0", "pts/0", "alice", 1700000000);
    write(USER_PROCESS, "ts/9", line32, name32, max32);
    write(USER_PROCESS, "tty2", "tty2", "bob", -1);
    // "ts/5" matches no earlier id, so this ended session is appended and counts towards the six.
    write(DEAD_PROCESS, "ts/5", "pts/5", "gone", 1700000500);

    std::vector<struct utmp> written = records();
    ASSERT_EQ(written.size(), 6u);
    std::string full, names;
    for (const auto& record : written) {
        full += info_of(record);
        names += name_of(record);
    }
    EXPECT_EQ(full,
              "alice    pts/0    Nov 14 22:13\n"
              "01234567 pts/long Jan 19 03:14\n"
              "bob      tty2     Dec 31 23:59\n");
    EXPECT_EQ(names, "alice\n" + name32 + "\nbob\n");
}

TEST_F(ShowRecordGlibc, ByteBuiltRecordMatchesTheWriterInTheFieldsRead)
{
    write(USER_PROCESS, "ts/3", "pts/3", "carol", min32);
    std::vector<struct utmp> written = records();
    ASSERT_EQ(written.size(), 1u);
    const auto* glibc = reinterpret_cast<const unsigned char*>(&written[0]);
    std::string ours = session("carol", "pts/3", min32);
    // Widths stop where the two sources stop agreeing. "pts/3" and "carol" are 5 bytes plus the
    // zero, hence 6; behind that glibc's entry has zeros and ours 0xA5. The type is compared over
    // 2 bytes for the same reason, as noise follows it.
    const struct {
        const char* field;
        std::size_t at, width;
    } fields[] = {{"type", 0, 2}, {"line up to its zero", 8, 6}, {"user up to its zero", 44, 6}, {"seconds", 340, 4}};
    for (const auto& f : fields) {
        SCOPED_TRACE(f.field);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(glibc) + f.at, f.width), ours.substr(f.at, f.width));
    }
}

// With masking on (userlist at a terminal), every byte of a field outside
// printable ASCII is written as '?', one for one; the 32-byte field without a
// zero byte stays inside its bounds; off again, the bytes are exact.
TEST_F(ShowRecord, MaskedFieldsShowUnprintableBytesAsQuestionMarks)
{
    const std::string control = "\x1b[2J\x07\t\x7f\x80\xff";  // 9 bytes, none printable but "[2J"
    // The literal is split because a hex escape takes in all hex digits after it, so "\x1b1234"
    // would be read as one oversized escape.
    const std::string name32_escape = "\x1b" "123456789abcdefghijklmnopqrstuv";  // name32, first byte ESC
    const std::string line32_control = "\x01" "ts/long-line-name-of-32-bytes-x";  // line32, first byte 0x01
    const RecordCase cases[] = {
        {"control and high bytes", session(control, "pts/\x1b", 0), "?[2J???? pts/?    Jan  1 00:00\n",
         "?[2J?????\n"},
        {"full fields without zero", session(name32_escape, line32_control, 0), "?1234567 ?ts/long Jan  1 00:00\n",
         "?123456789abcdefghijklmnopqrstuv\n"},
        {"printable bytes alone", session(" !~az", "tty1", 0), " !~az    tty1     Jan  1 00:00\n", " !~az\n"},
    };
    // The setting outlasts the call and affects both display functions. The loop uses EXPECT, so a
    // mismatch does not leave the test before masking is switched off again.
    mask_unprintable(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        struct utmp record = as_record(c.record);
        EXPECT_EQ(info_of(record), c.full);
        EXPECT_EQ(name_of(record), c.name);
    }
    // Other tests in this process expect exact bytes, such as the "jos\xC3\xA9" case, and would
    // fail with masking left on.
    mask_unprintable(false);
    struct utmp record = as_record(session(control, "pts/\x1b", 0));
    EXPECT_EQ(name_of(record), control + "\n") << "off: exact bytes";
}

}  // namespace
