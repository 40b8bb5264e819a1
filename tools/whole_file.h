#pragma once
// A file read or written whole, by the tools that take the pictures and the tracer.

#include <functional>
#include <ostream>
#include <string>

namespace whole_file {

// The whole file, or "" if it cannot be read.
std::string read(const std::string& path);

// Writes text to path through a temporary file, so that a failure keeps the old file.
bool write(const std::string& path, const std::string& text, std::string& why);
// The same, the text written by `writer` a piece at a time: never held whole.
bool write(const std::string& path, const std::function<void(std::ostream&)>& writer, std::string& why);

}  // namespace whole_file
