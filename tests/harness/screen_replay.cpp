/*
 * Replays terminal output through a libvterm emulator and records where a finder sees its target.
 * The emulator's damage callback refreshes a text mirror and raises a flag; feed() clears the
 * flag, runs the finder on the mirror and, at a new place, stores the time and the cost of the
 * difference from the screen at the place before. Finders therefore also see half-drawn screens.
 */
#include "screen_replay.h"

#include <vterm.h>

#include <memory>
#include <set>

namespace harness {

struct ScreenReplay::Emulator {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    ScreenText now;            // mirror of the emulator's screen
    // The screen when the last place was recorded, possibly many damaged states ago; changes are
    // counted against it.
    ScreenText at_last_place;
    bool damaged = false;

    Emulator(int rows, int cols)
        : now(static_cast<size_t>(rows), std::u32string(static_cast<size_t>(cols), U' ')), at_last_place(now)
    {
        vt = vterm_new(rows, cols);
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        // libvterm keeps the pointer to this table, so the table must outlive the constructor. It
        // keeps this as well, so an Emulator must stay at one address.
        static const VTermScreenCallbacks callbacks = {&Emulator::damage, nullptr, nullptr, nullptr,
                                                       nullptr,           nullptr, nullptr, nullptr};
        vterm_screen_set_callbacks(screen, &callbacks, this);
        // Every changed cell at once, in the order the bytes change them.
        vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_CELL);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
    }
    ~Emulator() { vterm_free(vt); }

    void read_cell(int r, int c)
    {
        VTermScreenCell cell{};
        // An erased cell has 0 in chars[0]. Storing it as a blank makes it equal to a written
        // space, so the two do not count as a change.
        bool got = vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
        now[static_cast<size_t>(r)][static_cast<size_t>(c)] =
            got && cell.chars[0] ? static_cast<char32_t>(cell.chars[0]) : U' ';
    }

    // The window resized: the mirrors take the new size, the screen read anew.
    void resize(int rows, int cols)
    {
        // This can report damage while now still has its old size, which is why damage() checks
        // its bounds against the mirror. The old screen in at_last_place cannot be read anew, so
        // it is cut or padded with blanks to let count_changes() index both alike.
        vterm_set_size(vt, rows, cols);
        for (ScreenText* text : {&now, &at_last_place}) {
            text->resize(static_cast<size_t>(rows));
            for (auto& line : *text)
                line.resize(static_cast<size_t>(cols), U' ');
        }
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                read_cell(r, c);
    }

    static int damage(VTermRect rect, void* user)
    {
        auto* self = static_cast<Emulator*>(user);
        for (int r = rect.start_row; r < rect.end_row && r < static_cast<int>(self->now.size()); ++r)
            for (int c = rect.start_col; c < rect.end_col && c < static_cast<int>(self->now[0].size()); ++c)
                self->read_cell(r, c);
        self->damaged = true;
        return 1;
    }
};

namespace {

// Changed cells closer than a cursor move apart are cheaper to write through,
// so they count as one span.
void count_changes(const ScreenText& before, const ScreenText& after, Place& p)
{
    // With changes in columns 5, 8 and 12 of row 0, 8 joins 5 (3 apart) and 12 starts a second
    // span (4 apart). That gives 3 changed cells, 2 spans and 6 + 7 = 13 bytes of cursor
    // addresses. The unchanged cells within a span are not counted.
    const size_t write_through = 3;
    for (size_t r = 0; r < after.size(); ++r) {
        size_t last_changed = 0;
        bool any = false;
        for (size_t c = 0; c < after[r].size(); ++c) {
            if (before[r][c] == after[r][c])
                continue;
            ++p.changed_cells;
            if (!any || c - last_changed > write_through) {
                ++p.changed_spans;
                p.cursor_move_bytes += cursor_address_length(static_cast<int>(r), static_cast<int>(c));
            }
            any = true;
            last_changed = c;
        }
    }
}

}  // namespace

int cursor_address_length(int row, int col)
{
    // The 4 covers ESC, [, ; and H, and the terminal counts from 1: row 0, column 9 is sent as
    // 1;10 and takes 4 + 1 + 2 = 7 bytes.
    return static_cast<int>(4 + std::to_string(row + 1).size() + std::to_string(col + 1).size());
}

Finder find_lone(char32_t glyph)
{
    return [glyph](const ScreenText& screen) -> std::optional<std::pair<int, int>> {
        std::optional<std::pair<int, int>> found;
        for (size_t r = 0; r < screen.size(); ++r)
            for (size_t c = screen[r].find(glyph); c != std::u32string::npos; c = screen[r].find(glyph, c + 1)) {
                // When the new glyph is drawn before the old one is erased, two show for a moment;
                // the place is found once the erase leaves one.
                if (found)
                    return std::nullopt;
                found = std::make_pair(static_cast<int>(r), static_cast<int>(c));
            }
        return found;
    };
}

Finder find_newest(char32_t glyph)
{
    // Held by pointer, so copies of the finder share one memory of the previous screen. Give each
    // replay its own finder, since calls from another would disturb that memory. It starts empty,
    // so a single glyph on the first screen counts as new.
    auto before = std::make_shared<std::set<std::pair<int, int>>>();
    return [glyph, before](const ScreenText& screen) -> std::optional<std::pair<int, int>> {
        std::set<std::pair<int, int>> now;
        for (size_t r = 0; r < screen.size(); ++r)
            for (size_t c = screen[r].find(glyph); c != std::u32string::npos; c = screen[r].find(glyph, c + 1))
                now.emplace(static_cast<int>(r), static_cast<int>(c));
        std::optional<std::pair<int, int>> appeared;
        int fresh = 0;
        // If the last call saw the glyph at (2,3) and this one sees (2,3) and (2,4), the answer is
        // (2,4). The memory is replaced even when the answer is none, so two glyphs that appear
        // together are not reported by the next call either.
        for (const auto& cell : now)
            if (!before->contains(cell)) {
                appeared = cell;
                ++fresh;
            }
        *before = std::move(now);
        if (fresh != 1)
            return std::nullopt;
        return appeared;
    };
}

Finder find_text(int row, const std::u32string& text)
{
    return [row, text](const ScreenText& screen) -> std::optional<std::pair<int, int>> {
        // Checked on each call, because a resize can leave the screen with fewer rows.
        if (row < 0 || row >= static_cast<int>(screen.size()))
            return std::nullopt;
        size_t c = screen[static_cast<size_t>(row)].find(text);
        if (c == std::u32string::npos)
            return std::nullopt;
        return std::make_pair(row, static_cast<int>(c));
    };
}

Finder find_off_row(int row)
{
    return [row](const ScreenText& screen) -> std::optional<std::pair<int, int>> {
        for (size_t r = 0; r < screen.size(); ++r) {
            if (static_cast<int>(r) == row)
                continue;
            size_t c = screen[r].find_first_not_of(U' ');
            if (c != std::u32string::npos)
                return std::make_pair(static_cast<int>(r), static_cast<int>(c));
        }
        return std::nullopt;
    };
}

ScreenReplay::ScreenReplay(int rows, int cols, Finder find)
    : emu_(std::make_unique<Emulator>(rows, cols)), find_(std::move(find))
{
}

// Defined here because unique_ptr can delete an Emulator only where its type is complete.
ScreenReplay::~ScreenReplay() = default;

void ScreenReplay::feed(const std::vector<Chunk>& chunks)
{
    // chunks_done_ is an index into the caller's list, so each call must pass the same list, grown
    // only at its end.
    for (; chunks_done_ < chunks.size(); ++chunks_done_) {
        const Chunk& chunk = chunks[chunks_done_];
        if (chunk.resized_rows > 0)
            emu_->resize(chunk.resized_rows, chunk.resized_cols);
        for (char byte : chunk.bytes) {
            // One byte at a time, so that the finder sees each state in between; a whole chunk at
            // once could hide a place passed within it. Places found in one chunk share its time.
            vterm_input_write(emu_->vt, &byte, 1);
            if (!emu_->damaged)
                continue;
            emu_->damaged = false;
            auto pos = find_(emu_->now);
            if (!pos)
                continue;
            // at_last_place stays as it was here, so changes drawn while the target rests are
            // added to the cost of its next move.
            if (!places_.empty() && places_.back().row == pos->first && places_.back().col == pos->second)
                continue;
            // The first place has nothing to be compared with, so its costs stay 0.
            Place p{chunk.at, pos->first, pos->second, 0, 0, 0};
            if (!places_.empty())
                count_changes(emu_->at_last_place, emu_->now, p);
            places_.push_back(p);
            emu_->at_last_place = emu_->now;
        }
    }
}

}  // namespace harness
