/*
 * Reads the text through a string stream, so an empty text gives an empty vector, not one empty
 * line.
 */
#include "text_lines.h"

#include <sstream>

namespace harness {

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

}  // namespace harness
