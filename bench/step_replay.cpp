/*
 * Replays recorded terminal output through a libvterm emulator and records a step whenever the
 * finder sees its target in a new place. The damage callback collects the touched rows, the replay
 * loop copies them into its own picture of the screen, and the finder searches that picture. A
 * second picture, taken at the previous step, is what the changed cells are counted against.
 */
#include "step_replay.h"

#include <vterm.h>

#include <algorithm>

namespace bench {

namespace {

struct Damage {
    bool any = false;
    int first_row = 0;
    int last_row = -1;   // exclusive
};

// Widens one row range over the rectangles reported since the flag was cleared: damage to rows 2
// and 9 gives [2, 10), untouched rows between included.
int on_damage(VTermRect rect, void* user)
{
    auto* d = static_cast<Damage*>(user);
    if (!d->any) {
        d->first_row = rect.start_row;
        d->last_row = rect.end_row;
    } else {
        d->first_row = std::min(d->first_row, rect.start_row);
        d->last_row = std::max(d->last_row, rect.end_row);
    }
    d->any = true;
    return 1;
}

// Reads rows [first, last) of the emulator's screen into out.
void read_rows(VTermScreen* screen, int first, int last, std::vector<std::u32string>& out)
{
    for (int r = first; r < last && r < static_cast<int>(out.size()); ++r) {
        auto& line = out[static_cast<size_t>(r)];
        for (int c = 0; c < static_cast<int>(line.size()); ++c) {
            VTermScreenCell cell{};
            line[static_cast<size_t>(c)] =
                vterm_screen_get_cell(screen, VTermPos{r, c}, &cell) && cell.chars[0] ? cell.chars[0] : U' ';
        }
    }
}


// Changed cells closer than a cursor move apart are cheaper to write through,
// so they count as one span.
void count_changes(const std::vector<std::u32string>& before, const std::vector<std::u32string>& after, Step& s)
{
    const size_t write_through = 3;
    for (size_t r = 0; r < after.size(); ++r) {
        size_t last_changed = 0;
        bool any = false;
        for (size_t c = 0; c < after[r].size(); ++c) {
            if (before[r][c] == after[r][c])
                continue;
            ++s.changed_cells;
            // Changes at columns 4 and 7 share a span; at 4 and 8 the second opens a new one.
            if (!any || c - last_changed > write_through)
                ++s.changed_spans;
            any = true;
            last_changed = c;
        }
    }
}

}  // namespace

std::optional<std::pair<int, int>> find_ball(const std::vector<std::u32string>& screen)
{
    for (size_t r = 0; r < screen.size(); ++r) {
        size_t c = screen[r].find(U'o');
        if (c != std::u32string::npos)
            return std::make_pair(static_cast<int>(r), static_cast<int>(c));
    }
    return std::nullopt;
}

std::optional<std::pair<int, int>> find_message(const std::vector<std::u32string>& screen)
{
    if (screen.size() <= 10)
        return std::nullopt;
    size_t c = screen[10].find(U"hello");
    if (c == std::u32string::npos)
        return std::nullopt;
    return std::make_pair(10, static_cast<int>(c));
}

std::vector<Step> replay(const std::vector<harness::Chunk>& chunks, int rows, int cols, const Finder& find)
{
    VTerm* vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    Damage damage;
    VTermScreenCallbacks callbacks{};
    callbacks.damage = on_damage;
    // The emulator keeps both pointers, so callbacks and damage must live until vterm_free.
    vterm_screen_set_callbacks(screen, &callbacks, &damage);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);

    std::vector<Step> steps;
    std::optional<std::pair<int, int>> last;
    std::vector<std::u32string> now(static_cast<size_t>(rows), std::u32string(static_cast<size_t>(cols), U' '));
    std::vector<std::u32string> at_last = now;
    for (const auto& chunk : chunks) {
        for (char byte : chunk.bytes) {
            // Single bytes let two moves within one chunk show up as two steps, both with that
            // chunk's arrival time.
            vterm_input_write(vt, &byte, 1);
            vterm_screen_flush_damage(screen);
            if (!damage.any)
                continue;
            damage.any = false;
            read_rows(screen, damage.first_row, damage.last_row, now);
            auto pos = find(now);
            // While the target is erased, last and at_last stay as they are: redrawn in its old
            // place it makes no step, and redrawn elsewhere its step counts the erased cells too.
            if (!pos || pos == last)
                continue;
            // The first sighting has nothing to compare with, so it keeps one axis move and no
            // changed cells.
            Step s{chunk.at, pos->first, pos->second, 1, 0, 0};
            if (last) {
                s.axis_moves = (pos->first != last->first) + (pos->second != last->second);
                count_changes(at_last, now, s);
            }
            steps.push_back(s);
            last = pos;
            at_last = now;
        }
    }
    vterm_free(vt);
    return steps;
}

}  // namespace bench
