/*
 * Looks up each argument in the option table and passes it, with its value if it takes one, to the
 * entry's callback; the first that fits none ends the reading with a usage line.
 */
#include "command_line.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void usage(const char* program, const std::vector<Option>& options)
{
    std::string line = std::string("usage: ") + program;
    for (const auto& o : options)
        line += std::string(" [") + o.name + (o.value ? std::string(" ") + o.value : "") + "]";
    std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

bool read_options(int argc, char** argv, const std::vector<Option>& options)
{
    for (int i = 1; i < argc; ++i) {
        const Option* known = nullptr;
        for (const auto& o : options)
            if (std::strcmp(argv[i], o.name) == 0 && (!o.value || i + 1 < argc))
                known = &o;
        if (!known) {
            usage(argv[0], options);
            return false;
        }
        // Stepping past the value keeps the 5 of "--reps 5" from being looked up as an option.
        known->take(known->value ? argv[++i] : nullptr);
    }
    return true;
}
