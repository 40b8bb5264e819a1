#include "ball_trace.h"

#include <vterm.h>

#include <set>
#include <utility>

namespace balltest {

struct BallTrace::Emulator {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    size_t chunks_done = 0;
    harness::Clock::duration now{};
    std::set<std::pair<int, int>> balls;
    std::vector<Seen> seen;

    Emulator(int rows, int cols)
    {
        vt = vterm_new(rows, cols);
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        static const VTermScreenCallbacks callbacks = {
            &Emulator::damage, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        vterm_screen_set_callbacks(screen, &callbacks, this);
        // Every changed cell at once, in the order the bytes change them.
        vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_CELL);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
    }
    ~Emulator() { vterm_free(vt); }

    static int damage(VTermRect rect, void* user)
    {
        static_cast<Emulator*>(user)->rescan(rect);
        return 1;
    }

    void rescan(VTermRect rect)
    {
        for (int r = rect.start_row; r < rect.end_row; ++r)
            for (int c = rect.start_col; c < rect.end_col; ++c) {
                VTermScreenCell cell{};
                if (vterm_screen_get_cell(screen, VTermPos{r, c}, &cell) && cell.chars[0] == U'o')
                    balls.insert({r, c});
                else
                    balls.erase({r, c});
            }
        if (balls.size() != 1)
            return;
        auto [r, c] = *balls.begin();
        if (seen.empty() || seen.back().row != r || seen.back().col != c)
            seen.push_back({now, r, c});
    }
};

BallTrace::BallTrace(int rows, int cols) : emu_(std::make_unique<Emulator>(rows, cols)) {}

BallTrace::~BallTrace() = default;

void BallTrace::update(const harness::Program& run)
{
    auto chunks = run.terminal_chunks();
    for (; emu_->chunks_done < chunks.size(); ++emu_->chunks_done) {
        const auto& chunk = chunks[emu_->chunks_done];
        emu_->now = chunk.at;
        vterm_input_write(emu_->vt, chunk.bytes.data(), chunk.bytes.size());
    }
}

const std::vector<Seen>& BallTrace::seen() const
{
    return emu_->seen;
}

}  // namespace balltest
