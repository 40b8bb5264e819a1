/*
 * Builds what a scene hands back: a capture filled from a shot, or a failure whose reason is
 * followed by the program's screen and any standard error.
 */
#include "scenes.h"

#include <string>
#include <utility>

namespace screens {

Capture captured(const Shot& shot, bool whole_screen)
{
    Capture c;
    c.result = Capture::Result::captured;
    c.text = as_text(shot.rows, whole_screen);
    c.chunks = shot.chunks;
    c.shown_at = shot.at;
    return c;
}

harness::Options started(const Setting& setting, const std::string& program)
{
    // A setting without a start function gets default options.
    return setting.start ? setting.start(program) : harness::Options{};
}

Capture failed(const std::string& why, const harness::Program& run)
{
    Capture c;
    c.why = why + "\n" + run.screen();
    std::string err = run.stderr_output();
    if (!err.empty())
        c.why += "standard error: " + err;
    return c;
}

}  // namespace screens
