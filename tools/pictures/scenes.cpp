/*
 * Builds the Capture a scene returns, good or failed, and gives the scenes their launch options
 * and lookup by program name.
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
    // An empty std::function tests false, so a Setting without start yields default options.
    return setting.start ? setting.start(program) : harness::Options{};
}

Capture failed(const std::string& why, const harness::Program& run)
{
    Capture c;
    // result keeps its default, failed, so only the message is filled in.
    c.why = why + "\n" + run.screen();
    std::string err = run.stderr_output();
    if (!err.empty())
        c.why += "standard error: " + err;
    return c;
}

const Scene* find_scene(std::span<const Scene> scenes, std::string_view program)
{
    for (const auto& s : scenes)
        if (program == s.program)
            return &s;
    return nullptr;
}

}  // namespace screens
