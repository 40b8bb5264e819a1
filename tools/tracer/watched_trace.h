#pragma once
// strace's trace followed as strace writes it: each follow() reads what was written
// since into a LiveTrace (timeline.h), a line cut by the end of a write kept till
// its end comes. A file emptied under it, to be written again, it cannot follow.

#include <string>

#include "timeline.h"

namespace timeline {

class WatchedTrace {
public:
    explicit WatchedTrace(std::string path) : path_(std::move(path)) {}
    ~WatchedTrace();
    WatchedTrace(const WatchedTrace&) = delete;
    WatchedTrace& operator=(const WatchedTrace&) = delete;
    // False, with why, once the trace cannot be read (or the file cannot).
    bool follow(std::string& why);
    LiveTrace& trace() { return trace_; }
    const LiveTrace& trace() const { return trace_; }

private:
    std::string path_;
    int fd_ = -1;  // opened at the first follow that finds the file
    size_t read_ = 0;
    LiveTrace trace_;
};

}  // namespace timeline
