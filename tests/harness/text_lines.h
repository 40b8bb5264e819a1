#pragma once
// A text split in its lines.

#include <string>
#include <vector>

namespace harness {

// Each line without its newline, as getline reads them: a last line without
// one is kept.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace harness
