/*
 * Reads a file in one go, and replaces one by filling a ".new" file beside it, then renaming that
 * over the target.
 */
#include "whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace whole_file {

std::string read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A stream that failed to open is at its end at once, giving "".
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool write(const std::string& path, const std::string& text, std::string& why)
{
    return write(path, [&](std::ostream& out) { out << text; }, why);
}

bool write(const std::string& path, const std::function<void(std::ostream&)>& writer, std::string& why)
{
    std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        writer(out);
        // Closing flushes the buffer, so a late write error still shows in the test below.
        out.close();
        if (!out) {
            why = "cannot write " + temp;
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        // Taken before remove, which may change errno.
        why = "cannot rename " + temp + ": " + std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace whole_file
