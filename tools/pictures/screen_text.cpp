/*
 * Reads a running program's terminal as rows of text while the program may still be drawing.
 * read_rows repeats read_once until two copies agree, and take_shot checks the chunk count around
 * that. The other functions send keys, wait for silence, and join or test rows.
 */
#include "screen_text.h"

#include <thread>

namespace screens {

namespace {

std::string trimmed(std::string s)
{
    size_t end = s.find_last_not_of(' ');
    // A row of blanks gives npos and is emptied; "ab  " gives 1 and is cut from index 2.
    s.erase(end == std::string::npos ? 0 : end + 1);
    return s;
}

Rows read_once(const harness::Program& run)
{
    Rows rows;
    for (int r = 0; r < run.rows(); ++r)
        rows.push_back(trimmed(run.row(r)));
    return rows;
}

}  // namespace

Rows read_rows(const harness::Program& run)
{
    Rows before = read_once(run);
    // Bounded, so a screen that keeps changing yields its latest read instead of looping forever.
    for (int i = 0; i < 50; ++i) {
        Rows again = read_once(run);
        if (again == before)
            break;
        before = std::move(again);
    }
    return before;
}

Shot take_shot(const harness::Program& run)
{
    while (true) {
        Shot shot;
        shot.chunks = run.terminal_chunks();
        shot.rows = read_rows(run);
        shot.at = run.elapsed();
        // A changed count means output arrived during the read, so rows might show more than
        // chunks holds; all is taken afresh.
        if (run.terminal_chunks().size() == shot.chunks.size())
            return shot;
    }
}

void type(harness::Program& run, const std::string& text)
{
    for (char c : text) {
        run.send(std::string(1, c));
        std::this_thread::sleep_for(std::chrono::milliseconds(90));
    }
}

std::string as_text(const Rows& rows, bool whole_screen)
{
    size_t count = rows.size();
    if (!whole_screen)
        while (count > 0 && rows[count - 1].empty())
            --count;
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += rows[i];
        out += '\n';
    }
    return out;
}

bool quiet_for(harness::Program& run, harness::Clock::duration quiet,
               harness::Clock::duration deadline)
{
    auto give_up = harness::Clock::now() + deadline;
    while (harness::Clock::now() < give_up) {
        // The deadline is checked only between waits, so the answer can come up to one quiet
        // period after it.
        size_t seen = run.terminal_output().size();
        bool wrote = run.wait_for([&] { return run.terminal_output().size() != seen; }, quiet);
        if (!wrote)
            return true;
    }
    return false;
}

bool shows_alone(const Rows& rows, int r, int c, const std::string& text)
{
    if (r < 0 || static_cast<size_t>(r) >= rows.size() || c < 0)
        return false;
    return rows[static_cast<size_t>(r)] == std::string(static_cast<size_t>(c), ' ') + text;
}

bool blank_but(const Rows& rows, int r)
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (static_cast<int>(i) != r && !rows[i].empty())
            return false;
    return true;
}

}  // namespace screens
