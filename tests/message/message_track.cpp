#include "message_track.h"

#include <pty.h>
#include <unistd.h>
#include <vterm.h>

#include <sstream>
#include <stdexcept>

namespace message_test {

struct Track::Impl {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    int cols = 0;
    bool row_damaged = false;
    size_t fed_chunks = 0;

    static int on_damage(VTermRect rect, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        if (rect.start_row <= 10 && rect.end_row > 10)
            self->row_damaged = true;
        return 1;
    }

    int hello_col() const
    {
        std::u32string line;
        for (int c = 0; c < cols; ++c) {
            VTermScreenCell cell{};
            bool got = vterm_screen_get_cell(screen, VTermPos{10, c}, &cell);
            line += got && cell.chars[0] ? static_cast<char32_t>(cell.chars[0]) : U' ';
        }
        size_t at = line.find(U"hello");
        return at == std::u32string::npos ? -1 : static_cast<int>(at);
    }
};

Track::Track(int rows, int cols) : impl_(new Impl)
{
    impl_->cols = cols;
    impl_->vt = vterm_new(rows, cols);
    vterm_set_utf8(impl_->vt, 1);
    impl_->screen = vterm_obtain_screen(impl_->vt);
    static const VTermScreenCallbacks callbacks = {&Impl::on_damage, nullptr, nullptr, nullptr,
                                                   nullptr,          nullptr, nullptr, nullptr};
    vterm_screen_set_callbacks(impl_->screen, &callbacks, impl_);
    vterm_screen_enable_altscreen(impl_->screen, 1);
    vterm_screen_reset(impl_->screen, 1);
}

Track::~Track()
{
    vterm_free(impl_->vt);
    delete impl_;
}

const std::vector<Shown>& Track::update(const harness::Program& run)
{
    auto chunks = run.terminal_chunks();
    for (; impl_->fed_chunks < chunks.size(); ++impl_->fed_chunks) {
        const auto& chunk = chunks[impl_->fed_chunks];
        for (char byte : chunk.bytes) {
            vterm_input_write(impl_->vt, &byte, 1);
            vterm_screen_flush_damage(impl_->screen);
            if (!impl_->row_damaged)
                continue;
            impl_->row_damaged = false;
            int c = impl_->hello_col();
            if (c >= 0 && c != last_col())
                shown_.push_back({c, chunk.at});
        }
    }
    return shown_;
}

std::string Track::describe() const
{
    std::ostringstream s;
    s << "shown at columns";
    for (const auto& p : shown_)
        s << ' ' << p.col;
    return s.str();
}

bool went(const std::vector<Shown>& shown, size_t since, int way, size_t n)
{
    if (shown.size() < since + 1 + n)
        return false;
    for (size_t i = since + 1; i < since + 1 + n; ++i)
        if (shown[i].col - shown[i - 1].col != way)
            return false;
    return true;
}

struct termios fresh_terminal_modes()
{
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) == -1)
        throw std::runtime_error("openpty");
    struct termios t {};
    tcgetattr(slave, &t);
    close(slave);
    close(master);
    return t;
}

std::string modes_differ(const struct termios& want, const struct termios& got)
{
    std::ostringstream s;
    if (want.c_iflag != got.c_iflag)
        s << "input modes " << std::hex << got.c_iflag << " not " << want.c_iflag << "; ";
    if (want.c_oflag != got.c_oflag)
        s << "output modes " << std::hex << got.c_oflag << " not " << want.c_oflag << "; ";
    if (want.c_cflag != got.c_cflag)
        s << "control modes " << std::hex << got.c_cflag << " not " << want.c_cflag << "; ";
    if (want.c_lflag != got.c_lflag)
        s << "local modes " << std::hex << got.c_lflag << " not " << want.c_lflag << "; ";
    for (int i = 0; i < NCCS; ++i)
        if (want.c_cc[i] != got.c_cc[i])
            s << "control character " << std::dec << i << " is " << int(got.c_cc[i]) << " not "
              << int(want.c_cc[i]) << "; ";
    return s.str();
}

}  // namespace message_test
