// Blocking signals and restoring the mask, in the test's own process: a signal
// raised while blocked waits, and is delivered as the mask is restored; each
// call returns the mask as it was, and touches only the signals it is given.

#include <gtest/gtest.h>

#include <csignal>
#include <initializer_list>

#include "blocking.h"

namespace {

volatile sig_atomic_t caught = 0;

void count_it(int) { caught = caught + 1; }

sigset_t mask_now()
{
    sigset_t now;
    sigprocmask(SIG_SETMASK, nullptr, &now);
    return now;
}

bool blocked(int sig) { sigset_t now = mask_now(); return sigismember(&now, sig) == 1; }

bool pending(int sig)
{
    sigset_t waiting;
    sigpending(&waiting);
    return sigismember(&waiting, sig) == 1;
}

// Each test starts with nothing blocked and counts SIGUSR1 and SIGUSR2.
class Blocking : public ::testing::Test {
protected:
    void SetUp() override
    {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        caught = 0;
        struct sigaction sa {};
        sa.sa_handler = count_it;
        sigaction(SIGUSR1, &sa, nullptr);
        sigaction(SIGUSR2, &sa, nullptr);
    }
};

TEST_F(Blocking, SignalRaisedWhileBlockedWaitsAndComesAsTheMaskIsRestored)
{
    sigset_t was = block_signals({SIGUSR1});
    raise(SIGUSR1);
    EXPECT_EQ(caught, 0) << "delivered while blocked";
    EXPECT_TRUE(pending(SIGUSR1));
    restore_mask(was);
    EXPECT_EQ(caught, 1) << "not delivered as the mask was restored";
    EXPECT_FALSE(blocked(SIGUSR1));
}

TEST_F(Blocking, BlocksOnlyTheSignalsGivenAndReturnsTheMaskAsItWas)
{
    sigset_t before = block_signals({SIGUSR2});
    EXPECT_FALSE(sigismember(&before, SIGUSR2)) << "the mask returned is the one before";
    sigset_t was = block_signals({SIGUSR1, SIGALRM});
    EXPECT_TRUE(blocked(SIGUSR1) && blocked(SIGALRM) && blocked(SIGUSR2));
    EXPECT_FALSE(blocked(SIGINT));
    EXPECT_TRUE(sigismember(&was, SIGUSR2)) << "the outer block is in the mask returned";
    EXPECT_FALSE(sigismember(&was, SIGUSR1));
    raise(SIGUSR2);
    // Restoring the inner mask keeps the outer block.
    restore_mask(was);
    EXPECT_FALSE(blocked(SIGUSR1) || blocked(SIGALRM));
    EXPECT_TRUE(blocked(SIGUSR2));
    EXPECT_EQ(caught, 0) << "the outer block let its signal in";
    restore_mask(before);
    EXPECT_EQ(caught, 1);
}

TEST_F(Blocking, UnblocksOnlyTheSignalsGivenAndReturnsTheMaskAsItWas)
{
    sigset_t before = block_signals({SIGUSR1, SIGUSR2});
    raise(SIGUSR1);
    raise(SIGUSR2);
    sigset_t was = unblock_signals({SIGUSR1});
    EXPECT_EQ(caught, 1) << "the signal unblocked comes at once, the other waits";
    EXPECT_TRUE(blocked(SIGUSR2));
    EXPECT_TRUE(sigismember(&was, SIGUSR1) && sigismember(&was, SIGUSR2));
    restore_mask(was);
    EXPECT_TRUE(blocked(SIGUSR1) && blocked(SIGUSR2));
    restore_mask(before);
    EXPECT_EQ(caught, 2);
}

// The set a caller built once (as the curses programs build theirs) does what
// the list does.
TEST_F(Blocking, SetsActAsTheirLists)
{
    const sigset_t set = signal_set({SIGUSR1, SIGALRM});
    for (int sig : {SIGUSR1, SIGALRM})
        EXPECT_TRUE(sigismember(&set, sig)) << sig;
    EXPECT_FALSE(sigismember(&set, SIGUSR2));
    sigset_t was = block_signals(set);
    EXPECT_TRUE(blocked(SIGUSR1) && blocked(SIGALRM));
    EXPECT_FALSE(blocked(SIGUSR2));
    sigset_t inner = unblock_signals(signal_set({SIGALRM}));
    EXPECT_TRUE(blocked(SIGUSR1));
    EXPECT_FALSE(blocked(SIGALRM));
    restore_mask(inner);
    restore_mask(was);
    EXPECT_FALSE(blocked(SIGUSR1) || blocked(SIGALRM));
}

}  // namespace
