#pragma once
// A benchmark's command line read against its table of options, and its usage
// line made from the same table.

#include <functional>
#include <vector>

struct Option {
    const char* name;                        // "--reps"
    const char* value;                       // what it takes, as its usage says ("N"); nullptr for none
    std::function<void(const char*)> take;  // given the value, or nullptr where it takes none
};

// Each argument taken by its option; false, the usage said on standard error,
// at an argument that is no option or lacks its value.
bool read_options(int argc, char** argv, const std::vector<Option>& options);
