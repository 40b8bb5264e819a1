// The curses programs under storms of signals that mean nothing to them:
// stray SIGIO for the two message programs whose keys come by SIGIO, and
// interrupt signals (SIGINT sent, and the interrupt key) for ballbox. Each
// goes on animating and taking keys, a key typed during the storm is taken
// exactly once, and "Q" still ends it with status 0.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "curses_programs_watch.h"
#include "program_run.h"

using namespace std::chrono_literals;
using curses_hardening::CursesProgram;
using curses_hardening::Mover;
using curses_hardening::curses_program;
using harness::Program;

namespace {

// Sends signals to the program at random intervals of up to max_gap until
// stopped; send() is one signal (or key) of the storm.
class Storm {
public:
    Storm(std::function<void(std::mt19937&)> send, std::chrono::microseconds max_gap)
        : thread_([this, send = std::move(send), max_gap] {
              std::mt19937 random(std::random_device{}());
              std::uniform_int_distribution<long> gap(0, max_gap.count());
              while (!stop_) {
                  send(random);
                  ++sent_;
                  std::this_thread::sleep_for(std::chrono::microseconds(gap(random)));
              }
          })
    {
    }
    ~Storm() { stop(); }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    long sent() const { return sent_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> sent_{0};
    std::thread thread_;
};

// The times the message changed its direction of travel, from the places it
// was shown at.
int turns(const std::vector<harness::Place>& places)
{
    int n = 0;
    for (size_t i = 2; i < places.size(); ++i)
        if ((places[i].col - places[i - 1].col) * (places[i - 1].col - places[i - 2].col) < 0)
            ++n;
    return n;
}

size_t count_of(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

class SigioStorm : public ::testing::TestWithParam<const char*> {};

TEST_P(SigioStorm, AnimatesTakesEachKeyOnceAndQuits)
{
    const CursesProgram program{GetParam(), false};
    Program run(program.name);
    Mover mover(program, run.rows(), run.cols());
    ASSERT_TRUE(mover.moves(run, 2, 5s)) << run.screen();

    Storm storm([&](std::mt19937&) { run.kill(SIGIO); }, 2000us);
    // Blanks typed during the storm, each once the message has gone two more
    // steps: right, left, right, left from its start near column 1, so that
    // it never comes near an edge, where it would turn of itself.
    const int blanks = 4;
    for (int i = 0; i < blanks; ++i) {
        ASSERT_TRUE(mover.moves(run, 2 + (i % 2 == 0 ? 1 : 0), 5s))
            << "stopped moving in the storm; " << mover.describe() << "\n" << run.screen()
            << (run.running() ? "" : harness::describe(*run.ending()));
        size_t before = mover.steps(run);
        int turned = turns(mover.places(run));
        run.send(" ");
        ASSERT_TRUE(run.wait_for([&] { return turns(mover.places(run)) > turned || !run.running(); }, 5s))
            << "blank " << i << " not taken; " << mover.describe();
        ASSERT_TRUE(run.running()) << harness::describe(*run.ending()) << "; " << run.stderr_output().substr(0, 300);
        ASSERT_GT(mover.steps(run), before);
    }
    ASSERT_TRUE(mover.moves(run, 3, 5s)) << mover.describe();
    storm.stop();
    EXPECT_GT(storm.sent(), 200) << "a storm it was not";
    ASSERT_TRUE(run.running()) << harness::describe(*run.ending());

    // Every blank reversed it once: a key taken twice would have undone its
    // own reversal, or turned it back later.
    EXPECT_EQ(turns(mover.places(run)), blanks) << mover.describe();
    for (const auto& p : mover.places(run))
        EXPECT_GT(p.col, 0) << "came to the edge; " << mover.describe();

    run.send("Q");
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end) << "still running after Q\n" << run.screen();
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
    EXPECT_FALSE(run.alt_screen());

    // marquee_queued reports each stray SIGIO as the read still under way;
    // nothing else may have failed.
    std::string errors = run.stderr_output();
    const std::string under_way = "reading failed: Operation now in progress\n";
    EXPECT_EQ(count_of(errors, under_way) * under_way.size(), errors.size()) << errors.substr(0, 400);
    if (std::string(program.name) == "marquee_sigio") {
        EXPECT_EQ(errors, "");
    }
}

INSTANTIATE_TEST_SUITE_P(CursesPrograms, SigioStorm, ::testing::Values("marquee_sigio", "marquee_queued"),
                         [](const auto& info) { return std::string(info.param); });

TEST(InterruptStorm, BallboxGoesOnAndQuitsOnQ)
{
    const CursesProgram program = curses_program("ballbox");
    Program run(program.name);
    // The interrupt key throws away output the terminal holds, and with it,
    // now and then, the blanking of the ball's old cell, leaving a ghost: the
    // ball is where an "o" has just appeared, not the lone one.
    Mover mover(program, run.rows(), run.cols(), harness::find_newest(U'o'));
    ASSERT_TRUE(mover.moves(run, 2, 5s)) << run.screen();

    auto started = run.elapsed();
    {
        Storm storm(
            [&](std::mt19937& random) {
                // Mostly the signal itself; now and then the key, which also
                // flushes what is queued on the terminal.
                if (random() % 8 == 0)
                    run.interrupt_key();
                else
                    run.kill(SIGINT);
            },
            2000us);
        // The ball steps about every 60 ms on average: some 30 steps in 2 s.
        size_t before = mover.steps(run);
        ASSERT_TRUE(run.wait_for([&] { return run.elapsed() - started > 2s || !run.running(); }, 10s));
        storm.stop();
        ASSERT_TRUE(run.running()) << harness::describe(*run.ending());
        EXPECT_GT(storm.sent(), 200) << "a storm it was not";
        EXPECT_GE(mover.steps(run), before + 10) << "stopped moving in the storm; " << mover.describe();
    }
    // Ghosts of the ball the interrupt key left would move with it where
    // curses scrolls the screen to move it down or up. The stop key's redraw
    // clears them (with no job control here, the stop itself is discarded).
    run.kill(SIGTSTP);
    ASSERT_TRUE(run.wait_for(
        [&] {
            int balls = 0;
            for (int r = 0; r < run.rows(); ++r)
                balls += static_cast<int>(std::ranges::count(run.row(r), 'o'));
            return balls == 1;
        },
        5s))
        << "no redraw after the stop key\n" << run.screen();
    // It still takes keys: "f" five times halts the sideways motion.
    run.send("fffff");
    ASSERT_TRUE(run.wait_for(
        [&] {
            const auto& p = mover.places(run);
            size_t n = p.size();
            return n >= 3 && p[n - 1].col == p[n - 2].col && p[n - 2].col == p[n - 3].col;
        },
        5s))
        << "keys not taken after the storm; " << mover.describe() << "\n" << run.screen();
    run.send("Q");
    auto end = run.wait_exit(5s);
    ASSERT_TRUE(end) << "still running after Q\n" << run.screen();
    EXPECT_TRUE(end->exited && end->status == 0) << harness::describe(*end);
    EXPECT_FALSE(run.alt_screen());
    EXPECT_EQ(run.stderr_output(), "");
}

}  // namespace
