// Writing a whole buffer: a write that a signal cuts short, before any byte
// went or after some did, goes on from where it stopped, until every byte is
// written, in order; a write that fails says so.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <csignal>
#include <string>
#include <thread>

#include "write_all.h"

namespace {

volatile sig_atomic_t ticks = 0;

void on_tick(int) { ticks = ticks + 1; }

// SIGALRM every 2 ms, caught without SA_RESTART, so that it cuts writes short.
class WriteAllInterrupted : public ::testing::Test {
protected:
    void SetUp() override
    {
        struct sigaction act {};
        act.sa_handler = on_tick;
        sigemptyset(&act.sa_mask);
        ASSERT_EQ(sigaction(SIGALRM, &act, &before_), 0);
        struct itimerval every = {{0, 2000}, {0, 2000}};
        ASSERT_EQ(setitimer(ITIMER_REAL, &every, nullptr), 0);
    }
    void TearDown() override
    {
        struct itimerval off {};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &before_, nullptr);
    }
    struct sigaction before_ {};
};

TEST_F(WriteAllInterrupted, EveryByteGoesOutInOrder)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fcntl(fds[1], F_SETPIPE_SZ, 4096);  // fills soon: the writes wait, and are cut short
    std::string bytes;
    for (int i = 0; i < 256 * 1024; ++i)
        bytes += static_cast<char>('a' + i % 26);

    // The ticks go to the writing thread alone: the reader starts with them blocked.
    sigset_t alarm, mask;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, &mask);
    std::string got;
    std::thread reader([&] {
        char buf[1024];
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the pipe fill first
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
            got.append(buf, static_cast<size_t>(n));
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    bool whole = write_all(fds[1], bytes.data(), bytes.size());
    int error = errno;
    close(fds[1]);
    reader.join();
    close(fds[0]);

    EXPECT_TRUE(whole) << "failed: " << std::strerror(error);
    EXPECT_GT(ticks, 10) << "the writes were hardly interrupted";
    EXPECT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes) << "bytes out of order or lost";
}

TEST(WriteAll, AFailedWriteSaysSoWithItsReason)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    auto before = signal(SIGPIPE, SIG_IGN);
    errno = 0;
    EXPECT_FALSE(write_all(fds[1], "lost", 4));
    EXPECT_EQ(errno, EPIPE);
    signal(SIGPIPE, before);
    close(fds[1]);
}

}  // namespace
