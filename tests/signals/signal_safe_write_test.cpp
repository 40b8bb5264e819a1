/*
 * Tests write_text and write_number_text through what arrives on descriptor 1. A fixture puts a
 * pipe in place of standard output, the test calls the functions, and written() closes the write
 * ends and reads the pipe to its end, so a test calls it once, after its last write. Failing
 * writes end the process, so those cases run in a death test's child, which is judged by its exit
 * status and standard error.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <ostream>
#include <string>

#include "signal_safe_write.h"

namespace {

// Standard output turned into a pipe for the length of one test.
class CapturedStdout : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe(pipe_), 0);
        saved_ = dup(1);
        ASSERT_GE(saved_, 0);
        ASSERT_EQ(dup2(pipe_[1], 1), 1);
    }
    void TearDown() override
    {
        // Also runs for a test that stopped before written() put standard output back; after
        // written() it only repeats that step.
        dup2(saved_, 1);
        close(saved_);
        close(pipe_[0]);
        close(pipe_[1]);
    }
    // What has been written so far (less than the pipe holds).
    std::string written()
    {
        // Both write ends must go, this one and the copy on descriptor 1, or the loop below would
        // wait for ever for the pipe's end.
        close(pipe_[1]);
        pipe_[1] = -1;
        dup2(saved_, 1);
        std::string out;
        char buf[512];
        ssize_t n;
        while ((n = read(pipe_[0], buf, sizeof buf)) > 0)
            out.append(buf, static_cast<size_t>(n));
        return out;
    }
    int pipe_[2] = {-1, -1};
    int saved_ = -1;
};

struct NumberCase {
    int number;
    const char* digits;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.number; }

class WriteNumberText : public CapturedStdout, public testing::WithParamInterface<NumberCase> {};

TEST_P(WriteNumberText, WritesTheNumberInDecimalBetweenTheTexts)
{
    write_number_text(" Received signal ", GetParam().number, " .. waiting\n");
    EXPECT_EQ(written(), std::string(" Received signal ") + GetParam().digits + " .. waiting\n");
}

// INT_MIN has no positive counterpart in int, so negating it to get its digits would overflow; 0
// must still give one digit.
INSTANTIATE_TEST_SUITE_P(Numbers, WriteNumberText,
                         testing::Values(NumberCase{2, "2"}, NumberCase{0, "0"}, NumberCase{10, "10"},
                                         NumberCase{64, "64"}, NumberCase{-7, "-7"},
                                         NumberCase{INT_MAX, "2147483647"},
                                         NumberCase{INT_MIN, "-2147483648"}));

TEST_F(CapturedStdout, WriteTextWritesItAsItStands)
{
    write_text("  Leaving inthandler \n");
    write_text("");
    write_text("no newline");
    EXPECT_EQ(written(), "  Leaving inthandler \nno newline");
}

TEST_F(CapturedStdout, TextLongerThanALineIsCutShortNotOverrun)
{
    std::string long_text(500, 'x');
    write_number_text(long_text.c_str(), 5, "\n");
    std::string out = written();
    EXPECT_FALSE(out.empty());
    EXPECT_LT(out.size(), long_text.size());
    // The cut-off length is left open, but neither the number nor the newline may follow a cut
    // text.
    EXPECT_EQ(out, long_text.substr(0, out.size())) << "the start of the text, nothing else";
}

// A handler's line that cannot be written ends the program at once, from inside
// the handler, with the reason and status 1.
struct LostCase {
    const char* name;
    const char* path;  // standard output; nullptr: closed
    const char* message;
};

void PrintTo(const LostCase& c, std::ostream* os) { *os << c.name; }

class LostHandlerLine : public testing::TestWithParam<LostCase> {};

void write_to(const char* path)
{
    // open takes the lowest free descriptor, which is 1 as long as 0 is open; 99 tells a failed
    // set-up from the expected status 1.
    close(1);
    if (path != nullptr && open(path, O_WRONLY) != 1)
        _exit(99);
    write_number_text("Called with signal ", 2, "\n");
    _exit(0); // not reached while the write fails
}

TEST_P(LostHandlerLine, EndsTheProgramWithTheReason)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(write_to(GetParam().path), testing::ExitedWithCode(1), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Outputs, LostHandlerLine,
                         testing::Values(LostCase{"Full", "/dev/full", "^standard output: No space left on device\n$"},
                                         LostCase{"Closed", nullptr, "^standard output: Bad file descriptor\n$"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
