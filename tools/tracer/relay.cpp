#include "relay.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>

#include "session_leader.h"
#include "write_all.h"

namespace tracer {

namespace {

volatile sig_atomic_t resized = 0, ended_by = 0;

void note_resize(int) { resized = 1; }
void note_end(int sig)
{
    if (ended_by == 0)
        ended_by = sig;
}

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The longest keys wait for a suspend key's stop (a program may catch the signal and
// run on), and for a program continued to take its terminal again.
constexpr auto stop_wait = 2s;
constexpr auto resume_wait = 2s;
// How long a program the tracer's own signal was sent on to has to end.
constexpr auto end_wait = 2s;

// The length of the first key in bytes: an escape sequence (ESC [ ... final, ESC O x,
// ESC x), a character of UTF-8, or a byte.
size_t first_key(std::string_view bytes)
{
    if (bytes.size() >= 2 && bytes[0] == '\033') {
        if (bytes[1] == '[') {
            size_t k = 2;
            while (k < bytes.size() && (bytes[k] < 0x40 || bytes[k] > 0x7e))
                ++k;
            return std::min(k + 1, bytes.size());
        }
        return std::min<size_t>(bytes[1] == 'O' ? 3 : 2, bytes.size());
    }
    size_t k = 1;
    while (k < bytes.size() && (static_cast<unsigned char>(bytes[k]) & 0xc0) == 0x80)
        ++k;
    return std::min(k, bytes.size());
}

bool same_modes(const struct termios& a, const struct termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// What you type, on its way to the program's terminal around its stops.
class Keys {
public:
    Keys(int master, std::vector<terminal_run::Keypress>& record) : master_(master), record_(record) {}
    void started(pid_t job) { job_ = job; }

    void typed(std::string_view bytes, Clock::time_point now)
    {
        if (state_ == State::stopped) {
            continue_program(now);  // the key goes no further; what came with it waits
            bytes.remove_prefix(first_key(bytes));
        }
        if (bytes.empty())
            return;
        if (state_ != State::passing)
            held_.push_back({std::string(bytes), false});
        else
            pass(bytes, now);
    }

    // The end of our input is the end-of-file key at the program's terminal, in its turn.
    void input_ended()
    {
        if (state_ == State::passing)
            end_of_input();
        else
            held_.push_back({"", true});
    }

    // True where the program waits for a key to continue it.
    bool stopped(Clock::time_point now)
    {
        if (state_ == State::stop_coming && !held_.empty() && !held_.front().end_of_input) {
            // Typed while the stop was on its way: its first key continues it.
            std::string& first = held_.front().bytes;
            first.erase(0, first_key(first));
            if (first.empty())
                held_.pop_front();
            continue_program(now);
            return false;
        }
        state_ = State::stopped;
        return true;
    }

    void continued(Clock::time_point now)
    {
        if (state_ == State::stopped)  // from elsewhere: kill -CONT
            resume(now);
        continued_ = true;
    }

    void tick(Clock::time_point now)
    {
        if (state_ == State::stop_coming && now >= until_) {
            state_ = State::passing;  // it caught the signal and ran on
            release(now);
        } else if (state_ == State::resuming) {
            struct termios modes {};
            bool back = continued_ && tcgetattr(master_, &modes) == 0 && same_modes(modes, before_);
            if (back || now >= until_) {
                state_ = State::passing;
                release(now);
            }
        }
    }

    // When tick has something to do next, if it has.
    bool waiting() const { return state_ == State::stop_coming || state_ == State::resuming; }

private:
    enum class State { passing, stop_coming, stopped, resuming };
    struct Held {
        std::string bytes;
        bool end_of_input;
    };

    // Each key as the terminal in its modes now takes it; after a suspend key, the rest wait.
    void pass(std::string_view bytes, Clock::time_point now)
    {
        struct termios modes {};
        tcgetattr(master_, &modes);  // a pseudo-terminal's master reads its slave's modes
        for (auto& k : terminal_run::split_keys(std::chrono::system_clock::now(), bytes, modes)) {
            if (state_ != State::passing) {
                held_.push_back({k.bytes, false});
                continue;
            }
            write_all(master_, k.bytes.data(), k.bytes.size());
            if (k.signal == SIGTSTP) {
                state_ = State::stop_coming;
                until_ = now + stop_wait;
                before_ = modes;
                known_before_ = true;
            }
            record_.push_back(std::move(k));
        }
    }

    void end_of_input()
    {
        struct termios modes {};
        if (tcgetattr(master_, &modes) == 0)
            write_all(master_, reinterpret_cast<const char*>(&modes.c_cc[VEOF]), 1);
    }

    void continue_program(Clock::time_point now)
    {
        if (job_ > 0)
            kill(-job_, SIGCONT);
        continued_ = false;
        resume(now);
    }

    // Till the program has its terminal in the modes it had before its stop.
    void resume(Clock::time_point now)
    {
        state_ = State::resuming;
        until_ = now + resume_wait;
        if (!known_before_)  // stopped by another's signal: its modes are as they were
            tcgetattr(master_, &before_);
        known_before_ = false;
    }

    void release(Clock::time_point now)
    {
        while (state_ == State::passing && !held_.empty()) {
            Held h = std::move(held_.front());
            held_.pop_front();
            if (h.end_of_input)
                end_of_input();
            else
                pass(h.bytes, now);
        }
    }

    int master_;
    std::vector<terminal_run::Keypress>& record_;
    pid_t job_ = -1;
    State state_ = State::passing;
    Clock::time_point until_{};
    struct termios before_ {};
    bool known_before_ = false;
    bool continued_ = false;
    std::deque<Held> held_;
};

}  // namespace

void catch_signals()
{
    struct sigaction sa {};
    sa.sa_handler = note_resize;
    sigaction(SIGWINCH, &sa, nullptr);
    sa.sa_handler = note_end;
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
        sigaction(sig, &sa, nullptr);
    // A write to an output that is gone fails, and says so, rather than end us unseen.
    signal(SIGPIPE, SIG_IGN);
}

Run relay(int master, pid_t leader, int news, timeline::WatchedTrace& watched, ScreenModes& screen,
          const std::function<void()>& followed)
{
    Run run;
    Keys keys(master, run.keys);
    ModeFollower modes(screen);
    pid_t job = -1;  // the program's process group
    bool input_open = true, ending = false;
    int asked = 0;  // the signal sent on to the program
    Clock::time_point asked_at{};
    char buf[4096];
    // Everything the run left ended by the session leader, which then ends too.
    auto end_run = [&] {
        if (!ending)
            kill(leader, SIGTERM);
        ending = true;
    };
    auto output = [&](const char* bytes, size_t n) {
        if (run.output_lost == 0 && !write_all(1, bytes, n))
            run.output_lost = errno;
    };
    // What the program has written, one read of it relayed; false once there is none.
    auto relay_read = [&] {
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            return false;
        modes.follow(buf, static_cast<size_t>(n));
        output(buf, static_cast<size_t>(n));
        return true;
    };
    // Everything the program has written so far, relayed. The kernel hands what it
    // writes over to our side of the terminal a while later, and a poll that finds
    // nothing yet waits for that: so a note of ours comes after it, not inside it.
    auto relay_written = [&] {
        struct pollfd fd = {master, POLLIN, 0};
        while (poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN) && relay_read()) {
        }
    };
    for (bool leader_there = true; leader_there;) {
        Clock::time_point now = Clock::now();
        if (resized) {
            resized = 0;
            struct winsize ws {};
            if (ioctl(0, TIOCGWINSZ, &ws) == 0)
                ioctl(master, TIOCSWINSZ, &ws);
        }
        // Our output gone is our terminal gone: the program is told as a window closed tells it.
        if (!asked && job > 0 && (ended_by != 0 || run.output_lost != 0)) {
            asked = ended_by != 0 ? static_cast<int>(ended_by) : SIGHUP;
            asked_at = now;
            kill(-job, asked);
            kill(-job, SIGCONT);  // a stopped program takes it once continued
        }
        if (asked && now - asked_at >= end_wait)
            end_run();
        if (run.turned_down.empty() && !watched.follow(run.turned_down))
            end_run();
        if (followed)
            followed();
        keys.tick(now);

        struct pollfd fds[3] = {{master, POLLIN, 0}, {news, POLLIN, 0}, {input_open ? 0 : -1, POLLIN, 0}};
        if (poll(fds, 3, keys.waiting() ? 20 : 100) == -1) {
            if (errno == EINTR)
                continue;
            run.failed = std::string("poll: ") + std::strerror(errno);
            end_run();
            break;
        }
        now = Clock::now();
        if (fds[0].revents & POLLIN)
            relay_read();
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            News n{};
            ssize_t got = read(news, &n, sizeof n);
            if (got == -1 && errno == EINTR)
                continue;
            if (got != sizeof n) {
                leader_there = false;  // it has ended: so has every process of the run
            } else if (n.what == News::started) {
                job = n.value;
                keys.started(job);
            } else if (n.what == News::stopped && keys.stopped(now)) {
                relay_written();  // all it wrote before its stop: its terminal given back, say
                const char note[] = "\r\n[signal-tracer: the program is stopped; the next key you press continues it]\r\n";
                output(note, sizeof note - 1);
            } else if (n.what == News::continued) {
                keys.continued(now);
            } else if (n.what == News::ended) {
                run.status = n.value;
            }
        }
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = read(0, buf, sizeof buf);
            if (n == -1 && errno == EINTR)
                continue;
            if (n <= 0) {
                input_open = false;
                keys.input_ended();
            } else {
                keys.typed({buf, static_cast<size_t>(n)}, now);
            }
        }
    }
    int status = 0;
    while (waitpid(leader, &status, 0) == -1 && errno == EINTR) {
    }
    // What the program wrote last may still be on its way through the terminal.
    for (struct pollfd fd = {master, POLLIN, 0}; poll(&fd, 1, 100) > 0 && relay_read();) {
    }
    run.ended_by = ended_by;
    return run;
}

}  // namespace tracer
