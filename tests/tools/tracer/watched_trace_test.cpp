// strace's trace read as it is written, a piece at a time: whatever the pieces (a
// line cut anywhere, a byte at a time, many lines at once), the reading is the one
// of the whole trace. From the stored excerpts given to the reader in pieces of
// every size, from a file written in such pieces between two follows, and from a
// file strace writes while it is followed; and a file emptied under it.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fault_injection.h"
#include "timeline.h"
#include "timeline_text.h"
#include "watched_trace.h"
#include "whole_file.h"

namespace {

const char* const excerpts[] = {"countoff", "intmask", "intmask_interrupt_twice", "two_handlers",
                                "typeback", "marquee_queued", "ballbox_stop"};

std::string excerpt(const std::string& name)
{
    return whole_file::read(std::string(EXCERPTS_DIR) + "/" + name + ".strace");
}

// The text of the trace read whole, or why it cannot be read.
std::string read_whole(const std::string& trace)
{
    timeline::Timeline t;
    std::string why;
    return timeline::read_strace(trace, t, why) ? timeline::as_text(t, "p") : "turned down: " + why;
}

// The text of what live has read, finished, the trace again for a second reading.
std::string finished(timeline::LiveTrace& live, const std::string& trace)
{
    std::istringstream again(trace);
    timeline::Timeline t;
    std::string why;
    bool read = live.finish([&](std::string& line) { return static_cast<bool>(std::getline(again, line)); }, t, why);
    return read ? timeline::as_text(t, "p") : "turned down: " + why;
}

}  // namespace

// Pieces of one size each reading, for every size from a byte to more than a line,
// and pieces that grow one byte at a time.
TEST(WatchedTrace, ReadsATraceGivenInPiecesOfEverySizeAsWhole)
{
    for (const char* name : excerpts) {
        SCOPED_TRACE(name);
        const std::string trace = excerpt(name);
        ASSERT_FALSE(trace.empty());
        const std::string whole = read_whole(trace);
        ASSERT_EQ(whole.find("turned down"), std::string::npos) << whole;
        for (size_t size = 1; size <= 300; size += size < 20 ? 1 : 7) {
            timeline::LiveTrace live;
            std::string why;
            bool read = true;
            for (size_t from = 0; read && from < trace.size(); from += size)
                read = live.more(std::string_view(trace).substr(from, size), why);
            ASSERT_TRUE(read) << "pieces of " << size << ": " << why;
            ASSERT_EQ(finished(live, trace), whole) << "pieces of " << size;
        }
        timeline::LiveTrace live;
        std::string why;
        bool read = true;
        for (size_t from = 0, size = 1; read && from < trace.size(); from += size++)
            read = live.more(std::string_view(trace).substr(from, size), why);
        ASSERT_TRUE(read) << why;
        EXPECT_EQ(finished(live, trace), whole) << "growing pieces";
    }
}

// The file written a piece at a time, a follow between each two: a line cut by the
// end of a write waits for its end.
TEST(WatchedTrace, FollowsAFileWrittenInPiecesOfEverySize)
{
    const std::string trace = excerpt("marquee_queued");
    const std::string whole = read_whole(trace);
    for (size_t size : {1u, 2u, 3u, 5u, 17u, 64u, 100u, 1000u, 100000u}) {
        SCOPED_TRACE("pieces of " + std::to_string(size));
        harness::TempFile file("");
        timeline::WatchedTrace watched(file.path());
        std::string why;
        ASSERT_TRUE(watched.follow(why)) << why;  // nothing written yet
        {
            std::ofstream out(file.path(), std::ios::binary);
            for (size_t from = 0; from < trace.size(); from += size) {
                out << trace.substr(from, size) << std::flush;
                ASSERT_TRUE(watched.follow(why)) << "after byte " << from << ": " << why;
            }
        }
        ASSERT_TRUE(watched.follow(why)) << why;
        EXPECT_EQ(finished(watched.trace(), trace), whole);
    }
}

// strace itself writing, in the pieces it writes (a call's first half as it is
// entered, its second as it returns), while the trace is followed as fast as it can
// be: what was followed is the whole of what strace wrote.
TEST(WatchedTrace, FollowsAFileStraceWritesAsItWritesIt)
{
    harness::TempFile file("");
    pid_t strace = fork();
    if (strace == 0) {
        execl("/usr/bin/strace", "strace", "-f", "-q", "-ttt", "-T", "-o", file.path().c_str(), "--", "/bin/sh", "-c",
              "i=0; while [ $i -lt 400 ]; do kill -0 $$; i=$((i+1)); done; (kill -0 $$) & wait",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(strace, 0);
    timeline::WatchedTrace watched(file.path());
    std::string why;
    int status = 0;
    long follows = 0;
    for (bool ended = false; !ended; ++follows) {
        ended = waitpid(strace, &status, WNOHANG) == strace;
        ASSERT_TRUE(watched.follow(why)) << "follow " << follows << ": " << why;
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string trace = file.text();
    EXPECT_GT(trace.size(), 10000u);
    EXPECT_EQ(finished(watched.trace(), trace), read_whole(trace)) << follows << " follows";
}

// A file emptied under it and written again from the start cannot be followed: what
// comes next is not what follows what was read. It says so rather than misread it.
TEST(WatchedTrace, SaysSoOfAFileEmptiedUnderIt)
{
    const std::string trace = excerpt("two_handlers");
    harness::TempFile file(trace.substr(0, trace.size() / 2));
    timeline::WatchedTrace watched(file.path());
    std::string why;
    ASSERT_TRUE(watched.follow(why)) << why;
    {
        std::ofstream again(file.path(), std::ios::binary | std::ios::trunc);
        again << trace.substr(0, trace.size() / 4) << std::flush;
    }
    EXPECT_FALSE(watched.follow(why));
    EXPECT_EQ(why, file.path() + " was emptied while it was read, and written again from its start");
}
