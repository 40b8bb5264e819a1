/*
 * Runs a program on a pseudo-terminal, with pipes or a file in place of some streams if asked, and
 * lets the caller type to it, resize or hang up its terminal and see what it shows. A reader
 * thread takes the output, feeds the terminal's part to a libvterm emulator and keeps the bytes; a
 * waiter thread reaps the program and stores how it ended. They share this state with the caller
 * under mu_, and each raises version_ and notifies changed_ when there is something new, which
 * wait_for watches for. A pipe wakes the reader from poll. The rest are helpers for text, times
 * and a process's entries in /proc.
 */
#include "program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace harness {

namespace {

// To be called right after the call that failed, before another one can change errno.
void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// TERM is set to xterm unless the options name one: with "TERM=vt100" in them, nothing is added.
std::vector<std::string> child_environment(const Options& o)
{
    std::vector<std::string> extra;
    bool term_given = false;
    for (const auto& e : o.env)
        term_given = term_given || e.starts_with("TERM=");
    if (!term_given)  // getenv takes the first TERM there is
        extra.emplace_back("TERM=xterm");
    extra.insert(extra.end(), o.env.begin(), o.env.end());
    return terminal_run::merged_environment(extra, {"LINES", "COLUMNS"});
}

}  // namespace

// The first byte's high bits tell the length, and each later byte carries six bits under 0x80.
// U+20AC takes the third branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C, so E2 82 AC.
void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string program_path(const std::string& name)
{
    return std::string(SUITE_PROGRAMS_DIR) + "/" + name;
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Splits at whitespace alone, with no regard for quotes; blank text gives no words.
std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

std::string describe(const Ending& e)
{
    std::ostringstream s;
    if (e.exited)
        s << "exited with status " << e.status;
    else
        s << "killed by signal " << e.signal << " (" << strsignal(e.signal) << ")";
    s << " after " << std::chrono::duration<double>(e.at).count() << " s";
    return s.str();
}

// A path in the options wins over the program's name. With running, which puts a command's path,
// arguments and environment back into options and leaves the others as they were, a command can be
// changed between the two.
terminal_run::Command command_of(const std::string& program, const Options& base)
{
    return {base.program_path.empty() ? program_path(program) : base.program_path, base.args, base.env};
}

Options running(const terminal_run::Command& command, Options base)
{
    base.program_path = command.path;
    base.args = command.args;
    base.env = command.env;
    return base;
}

// The terminal emulator and what its callbacks write to. libvterm is given this object's address,
// so it must not move while vt lives. After construction it is used with mu_ held.
struct Program::Emulator {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    bool alt = false;
    int master = -1;

    Emulator(int rows, int cols, int master_fd) : master(master_fd)
    {
        vt = vterm_new(rows, cols);
        vterm_set_utf8(vt, 1);
        vterm_output_set_callback(vt, &Emulator::answer, this);
        screen = vterm_obtain_screen(vt);
        // Static because libvterm keeps the pointer rather than a copy. Only the property callback
        // is wanted; it keeps alt up to date.
        static const VTermScreenCallbacks callbacks = {
            nullptr, nullptr, nullptr, &Emulator::set_prop, nullptr, nullptr, nullptr, nullptr};
        vterm_screen_set_callbacks(screen, &callbacks, this);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
    }
    ~Emulator() { vterm_free(vt); }

    // The emulator's replies to the program's queries go back as if typed.
    static void answer(const char* s, size_t len, void* user)
    {
        auto* self = static_cast<Emulator*>(user);
        // hang_up has the reader set master to -1, after which replies are dropped instead of
        // being written to a closed descriptor.
        if (self->master >= 0)
            (void)!write(self->master, s, len);
    }
    static int set_prop(VTermProp prop, VTermValue* val, void* user)
    {
        if (prop == VTERM_PROP_ALTSCREEN)
            static_cast<Emulator*>(user)->alt = val->boolean;
        return 1;
    }
};

Program::Program(const std::string& program, Options options) : options_(std::move(options))
{
    std::signal(SIGPIPE, SIG_IGN);  // a program that ended must not end the test

    std::string path = options_.program_path.empty() ? program_path(program) : options_.program_path;
    // Everything that allocates is made before the fork: in the child another thread's lock on the
    // heap might stay held for ever. argv and envp point into these strings, which must stay
    // unchanged until exec.
    std::vector<std::string> argv_s{path};
    argv_s.insert(argv_s.end(), options_.args.begin(), options_.args.end());
    std::vector<std::string> env_s = child_environment(options_);
    std::vector<char*> argv = terminal_run::c_strings(argv_s);
    std::vector<char*> envp = terminal_run::c_strings(env_s);
    const char* input_path = options_.input_file.c_str();

    struct winsize ws {};
    ws.ws_row = static_cast<unsigned short>(options_.rows);
    ws.ws_col = static_cast<unsigned short>(options_.cols);
    // This process keeps its own slave end open as well: send reads the terminal's modes from it,
    // and while it is open the master does not read as hung up when the program ends.
    if (!terminal_run::open_terminal(ws, nullptr, master_, slave_))
        fail("openpty");

    // -1 marks a stream that has no pipe; the closing and polling code further on skips it.
    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    // Close-on-exec keeps the program from inheriting the ends that are not its own. If it held
    // the write end of its input pipe, it would never see the end of that input.
    if (pipe2(wake_pipe_, O_CLOEXEC) == -1)
        fail("pipe");
    if (options_.input == Input::pipe && pipe2(in_pipe, O_CLOEXEC) == -1)
        fail("pipe");
    if (options_.output == Output::pipe && pipe2(out_pipe, O_CLOEXEC) == -1)
        fail("pipe");
    if (!options_.stderr_to_terminal && pipe2(err_pipe, O_CLOEXEC) == -1)
        fail("pipe");

    emu_ = std::make_unique<Emulator>(options_.rows, options_.cols, master_);

    // Taken before the fork, so that all the times of this run count from one moment, before the
    // program can have done anything.
    start_ = Clock::now();
    pid_ = fork();
    if (pid_ == -1)
        fail("fork");
    if (pid_ == 0) {
        // Only async-signal-safe calls from here to exec.
        int in = slave_;
        if (options_.input == Input::pipe)
            in = in_pipe[0];
        else if (options_.input == Input::null)
            in = open("/dev/null", O_RDONLY);
        else if (options_.input == Input::file)
            in = open(input_path, O_RDONLY);
        int out = options_.output == Output::pipe ? out_pipe[1] : slave_;
        int err = options_.stderr_to_terminal ? slave_ : err_pipe[1];
        terminal_run::take_terminal(slave_, in, out, err);
        // An ignored signal stays ignored through exec, so without this the program would inherit
        // the SIGPIPE setting made above. The calls for SIGKILL and SIGSTOP fail, which does no
        // harm. The signals to be ignored come after, or this loop would undo them.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int s = 1; s < NSIG; ++s)
            sigaction(s, &dfl, nullptr);
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        for (int s : options_.ignored_signals)
            sigaction(s, &ign, nullptr);
        // The signal mask survives exec too; one blocked in the calling thread would stay blocked
        // in the program.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(argv[0], argv.data(), envp.data());
        // exec failed. The run then looks like a program that exited with 127, as in a shell;
        // _exit skips the exit handlers and buffers copied from the parent.
        _exit(127);
    }

    // The child's ends are closed here, since a pipe reads as ended only once every write end is
    // closed, this process's copy included.
    if (in_pipe[0] >= 0)
        close(in_pipe[0]);
    if (out_pipe[1] >= 0)
        close(out_pipe[1]);
    if (err_pipe[1] >= 0)
        close(err_pipe[1]);
    in_write_ = in_pipe[1];
    out_read_ = out_pipe[0];
    err_read_ = err_pipe[0];

    // Started last, since both threads use the descriptors, emu_ and pid_ set above.
    reader_ = std::thread([this] { reader_loop(); });
    waiter_ = std::thread([this] { waiter_loop(); });
}

Program::~Program()
{
    // The kills come before the join, because the waiter sits in wait4 until the program is dead.
    // The negative number addresses the process group, and with it children the program left
    // running in it.
    if (pid_ > 0) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
    }
    if (waiter_.joinable())
        waiter_.join();
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    // Brings the reader out of poll at once to see stopping_. The descriptors are closed only
    // after both threads have ended, so neither can use a closed one.
    wake();
    if (reader_.joinable())
        reader_.join();
    for (int fd : {master_, slave_, in_write_, out_read_, err_read_, wake_pipe_[0], wake_pipe_[1]})
        if (fd >= 0)
            close(fd);
    if (options_.keys_at_end)
        options_.keys_at_end(std::move(keypresses_));
}

void Program::wake()
{
    char c = 1;
    (void)!write(wake_pipe_[1], &c, 1);
}

void Program::waiter_loop()
{
    int st = 0;
    struct rusage ru {};
    pid_t r;
    do {
        // wait4 rather than waitpid, for the processor time it reports. A signal caught by this
        // thread is no ending, so the wait is taken up again.
        r = wait4(pid_, &st, 0, &ru);
    } while (r == -1 && errno == EINTR);
    Ending e;
    e.at = Clock::now() - start_;
    if (r == pid_) {
        e.exited = WIFEXITED(st);
        e.status = e.exited ? WEXITSTATUS(st) : -1;
        e.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
        // User and system time together: 1 s 200000 us and 0 s 300000 us give 1 + 0.5 = 1.5.
        e.cpu_seconds = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                        static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    }
    {
        std::lock_guard lock(mu_);
        // Stored even if the wait failed, so that nobody waits for an ending that will not come.
        ending_ = e;
        ++version_;
    }
    changed_.notify_all();
    wake();
}

// Called with mu_ held, so that the screen, the bytes and the timed chunks change together for
// whoever reads them.
void Program::feed_terminal(const char* data, size_t n)
{
    vterm_input_write(emu_->vt, data, n);
    vterm_screen_flush_damage(emu_->screen);
    term_bytes_.append(data, n);
    term_chunks_.push_back({Clock::now() - start_, std::string(data, n)});
}

void Program::reader_loop()
{
    // After the program has ended, its last bytes may still be on their way
    // through the terminal; read on until the streams stay quiet for a while.
    const auto quiet = std::chrono::milliseconds(150);
    Clock::time_point last_data = Clock::now();
    char buf[65536];
    while (true) {
        bool hang_up_now = false, stop = false, ended = false;
        {
            std::lock_guard lock(mu_);
            hang_up_now = hang_up_requested_ && master_ >= 0;
            stop = stopping_;
            ended = ending_.has_value();
        }
        if (stop)
            return;
        // The hang-up is done here and not in hang_up because this thread polls the master: closed
        // from outside, its number could be polled after being given to another file. The slave
        // goes too, so no end is left open in this process.
        if (hang_up_now) {
            std::lock_guard lock(mu_);
            emu_->master = -1;
            close(master_);
            master_ = -1;
            if (slave_ >= 0) {
                close(slave_);
                slave_ = -1;
            }
        }

        struct pollfd fds[4];
        int fd_of[4];
        int n = 0;
        // Built anew on each round, as streams end one by one. fds and fd_of are filled in step,
        // without gaps for the closed ones.
        for (int fd : {wake_pipe_[0], master_, out_read_, err_read_}) {
            if (fd < 0)
                continue;
            fds[n] = {fd, POLLIN, 0};
            fd_of[n] = fd;
            ++n;
        }
        // Once the program has ended nothing may wake the poll any more, so it returns often
        // enough to measure the quiet time.
        int timeout_ms = ended ? 20 : 200;
        int r = poll(fds, static_cast<nfds_t>(n), timeout_ms);
        if (r == -1 && errno != EINTR)
            return;

        bool got_data = false;
        for (int i = 0; i < n && r > 0; ++i) {
            // A hang-up or error is read as well, for it is the read that shows the end of the
            // stream.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            // For the wake pipe, reading is all there is to do: it empties the pipe so that the
            // next poll can sleep.
            ssize_t k = read(fd_of[i], buf, sizeof buf);
            if (fd_of[i] == wake_pipe_[0])
                continue;
            std::lock_guard lock(mu_);
            if (k <= 0) {
                // End of a pipe, or a terminal whose every other end has closed.
                if (fd_of[i] == out_read_) {
                    close(out_read_);
                    out_read_ = -1;
                } else if (fd_of[i] == err_read_) {
                    close(err_read_);
                    err_read_ = -1;
                }
                // A master read fails only while no slave is open; keep the master.
                ++version_;
                continue;
            }
            got_data = true;
            if (fd_of[i] == master_)
                feed_terminal(buf, static_cast<size_t>(k));
            else if (fd_of[i] == out_read_) {
                out_bytes_.append(buf, static_cast<size_t>(k));
                out_chunks_.push_back({Clock::now() - start_, std::string(buf, static_cast<size_t>(k))});
            } else
                err_bytes_.append(buf, static_cast<size_t>(k));
            ++version_;
        }
        if (got_data)
            last_data = Clock::now();
        if (got_data || r > 0)
            changed_.notify_all();

        if (ended) {
            std::lock_guard lock(mu_);
            // A stream that never had a pipe counts as done.
            bool pipes_done = out_read_ < 0 && err_read_ < 0;
            // drained_ is set once, when nothing has come for 150 ms and the pipes have ended. A
            // child left behind may hold a pipe open, so two seconds after the ending quiet alone
            // is enough: for a program that ended at 3 s, from 5 s on.
            if (!drained_ && Clock::now() - last_data > quiet &&
                (pipes_done || Clock::now() - ending_->at - start_ > std::chrono::seconds(2))) {
                drained_ = true;
                ++version_;
                changed_.notify_all();
            }
        }
        // A master whose slaves are all closed polls as hung up at once; rest a
        // little so that the loop does not spin while the test holds no slave.
        if (r > 0 && !got_data)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Writes all of bytes, going on after a short write or a signal. Does nothing once the input is
// closed or hung up, and gives up without a word if a write fails. Keypresses are recorded for the
// terminal alone, split by the modes in force before the write.
void Program::send(std::string_view bytes)
{
    std::lock_guard lock(mu_);
    int fd = options_.input == Input::pipe ? in_write_ : master_;
    if (fd < 0)
        return;
    last_input_ = Clock::now() - start_;
    // Stamped before the write: the terminal may send its signal before write returns.
    struct termios modes {};
    if (fd == master_ && slave_ >= 0 && tcgetattr(slave_, &modes) == 0)
        for (auto& k : terminal_run::split_keys(std::chrono::system_clock::now(), bytes, modes))
            keypresses_.push_back(std::move(k));
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t k = write(fd, bytes.data() + off, bytes.size() - off);
        if (k <= 0) {
            if (k == -1 && errno == EINTR)
                continue;
            return;
        }
        off += static_cast<size_t>(k);
    }
}

// Ends a piped input, which the program reads as end of file; a second call, or one for any other
// kind of input, does nothing.
void Program::close_input()
{
    std::lock_guard lock(mu_);
    if (in_write_ >= 0) {
        last_input_ = Clock::now() - start_;
        close(in_write_);
        in_write_ = -1;
    }
}

Clock::duration Program::last_input() const
{
    std::lock_guard lock(mu_);
    return last_input_;
}

// Asks the reader to close the terminal and waits until it has, for up to five seconds. mu_ must
// be free here, as the reader needs it to do so.
void Program::hang_up()
{
    {
        std::lock_guard lock(mu_);
        hang_up_requested_ = true;
    }
    wake();
    wait_for(
        [this] {
            std::lock_guard lock(mu_);
            return master_ < 0;
        },
        std::chrono::seconds(5));
}

// The lock is held to the end, so the reader cannot feed output to the emulator halfway through
// the change. own_redraw is shown and kept among the chunks with the new size, but not in
// term_bytes_. After a hang-up there is nothing to resize.
void Program::resize(int rows, int cols, std::string_view own_redraw)
{
    std::lock_guard lock(mu_);
    if (master_ < 0)
        return;
    // The emulator first: what the program draws after its SIGWINCH is read at the new size.
    vterm_set_size(emu_->vt, rows, cols);
    vterm_input_write(emu_->vt, own_redraw.data(), own_redraw.size());
    vterm_screen_flush_damage(emu_->screen);
    term_chunks_.push_back({Clock::now() - start_, std::string(own_redraw), rows, cols});
    options_.rows = rows;
    options_.cols = cols;
    struct winsize ws {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    if (ioctl(master_, TIOCSWINSZ, &ws) == -1)
        fail("TIOCSWINSZ");
}

// Signals the program alone, not its process group as the destructor does.
void Program::kill(int sig)
{
    ::kill(pid_, sig);
}

std::string Program::row(int r) const
{
    return text_at(r, 0, options_.cols);
}

std::string Program::text_at(int r, int c, int len) const
{
    std::lock_guard lock(mu_);
    return text_held(r, c, len);
}

// One lock for all rows, so they show the same moment, which separate calls to row would not
// promise.
std::vector<std::string> Program::screen_rows() const
{
    std::lock_guard lock(mu_);
    std::vector<std::string> rows;
    for (int r = 0; r < options_.rows; ++r)
        rows.push_back(text_held(r, 0, options_.cols));
    return rows;
}

// The methods ending in _held need mu_ held by the caller: they cannot lock it themselves, as it
// would be locked twice. The text stops at the right edge: five cells from column 78 of 80 give
// two.
std::string Program::text_held(int r, int c, int len) const
{
    std::string out;
    for (int i = c; i < c + len && i < options_.cols; ++i)
        append_utf8(out, cell_held(r, i));
    return out;
}

char32_t Program::cell(int r, int c) const
{
    std::lock_guard lock(mu_);
    return cell_held(r, c);
}

// A cell never written to, or one the emulator does not have, reads as a space. Of a character
// with combining marks, the base alone is given.
char32_t Program::cell_held(int r, int c) const
{
    VTermScreenCell cell{};
    VTermPos pos{r, c};
    if (!vterm_screen_get_cell(emu_->screen, pos, &cell) || cell.chars[0] == 0)
        return U' ';
    return cell.chars[0];
}

std::pair<int, int> Program::cursor() const
{
    std::lock_guard lock(mu_);
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(emu_->vt), &pos);
    return {pos.row, pos.col};
}

bool Program::alt_screen() const
{
    std::lock_guard lock(mu_);
    return emu_->alt;
}

// A picture of the screen for messages, in a frame two wider than the screen: 82 for 80 columns.
// row and cursor lock for themselves, so mu_ is not held here.
std::string Program::screen() const
{
    std::string frame(static_cast<size_t>(options_.cols) + 2, '-');
    frame.front() = frame.back() = '+';
    std::string out = frame;
    out += '\n';
    for (int r = 0; r < options_.rows; ++r) {
        out += '|';
        out += row(r);
        out += "|\n";
    }
    out += frame;
    auto [cr, cc] = cursor();
    out += "\ncursor at row ";
    out += std::to_string(cr);
    out += ", column ";
    out += std::to_string(cc);
    out += '\n';
    return out;
}

std::string Program::terminal_output() const
{
    std::lock_guard lock(mu_);
    return term_bytes_;
}

std::vector<Chunk> Program::terminal_chunks() const
{
    std::lock_guard lock(mu_);
    return term_chunks_;
}

std::string Program::stdout_output() const
{
    std::lock_guard lock(mu_);
    return out_bytes_;
}

std::vector<Chunk> Program::stdout_chunks() const
{
    std::lock_guard lock(mu_);
    return out_chunks_;
}

std::string Program::stderr_output() const
{
    std::lock_guard lock(mu_);
    return err_bytes_;
}

std::vector<terminal_run::Keypress> Program::keypresses() const
{
    std::lock_guard lock(mu_);
    return keypresses_;
}

std::optional<Ending> Program::ending() const
{
    std::lock_guard lock(mu_);
    return ending_;
}

// cond is called without the lock, so it may use the methods that take it. It is tried before the
// time is looked at, so even a timeout of 0 gives it one chance.
bool Program::wait_for(const std::function<bool()>& cond, Clock::duration timeout)
{
    auto deadline = Clock::now() + timeout;
    while (true) {
        if (cond())
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::unique_lock lock(mu_);
        unsigned long seen = version_;
        // A change between the call of cond and the lock is already counted in seen and would not
        // wake this wait. The 20 ms limit has cond tried again all the same, and serves conditions
        // that depend on time.
        changed_.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(20)),
                            [&] { return version_ != seen; });
    }
}

// Waits for drained_ as well as the ending, so that output still on its way when the program ended
// is in place for the caller. Nothing is returned if the time runs out first.
std::optional<Ending> Program::wait_exit(Clock::duration timeout)
{
    bool ok = wait_for(
        [this] {
            std::lock_guard lock(mu_);
            return ending_.has_value() && drained_;
        },
        timeout);
    if (!ok)
        return std::nullopt;
    return ending();
}

// The needles are looked for in order, each after the end of the one before. One split over chunks
// gets the time of the chunk that completes it: "ab" at 1 s and "cab" at 2 s give 2 s for both
// "abc" and "ab". The list ends at the first needle not found.
std::vector<Clock::duration> arrival_times(const std::vector<Chunk>& chunks,
                                           const std::vector<std::string>& needles)
{
    std::vector<Clock::duration> out;
    std::string seen;
    size_t from = 0;
    size_t next = 0;
    for (const auto& c : chunks) {
        seen += c.bytes;
        while (next < needles.size()) {
            size_t at = seen.find(needles[next], from);
            if (at == std::string::npos)
                break;
            from = at + needles[next].size();
            out.push_back(c.at);
            ++next;
        }
    }
    return out;
}

// The file begins with the call's number while the process is blocked in one. A running process
// has a word there, so the reading fails and gives -1, as it does for a process that is gone.
long current_syscall(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    return (f >> number) ? number : -1;
}

std::string process_name(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(f, name);
    return name;
}

double cpu_seconds(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The name in parentheses may itself hold spaces and parentheses, so the fields are counted
    // from the last closing one.
    size_t p = s.rfind(')');
    if (p == std::string::npos)
        return -1;
    std::istringstream rest(s.substr(p + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    // After the parenthesis and a space comes field 3; user and system time are fields 14 and 15,
    // in clock ticks. With 100 ticks a second, 150 and 50 give 2.0.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoul(field);
        if (i == 15)
            stime = std::stoul(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace harness
