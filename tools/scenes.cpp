#include "scenes.h"

#include <string>
#include <utility>

namespace screens {

Capture captured(std::string text)
{
    Capture c;
    c.result = Capture::Result::captured;
    c.text = std::move(text);
    return c;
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
