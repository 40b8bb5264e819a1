#include "watched_trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace timeline {

WatchedTrace::~WatchedTrace()
{
    if (fd_ != -1)
        close(fd_);
}

bool WatchedTrace::follow(std::string& why)
{
    if (fd_ == -1 && (fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC)) == -1)
        return errno == ENOENT || (why = path_ + ": " + std::strerror(errno), false);  // not made yet
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n == -1 && errno == EINTR)
            continue;
        if (n == -1)
            return why = path_ + ": " + std::strerror(errno), false;
        if (n == 0)
            break;  // all strace has written so far
        if (!trace_.more({buf, static_cast<size_t>(n)}, why))
            return false;
        read_ += static_cast<size_t>(n);
    }
    // Shorter than what was read from it: emptied and written again under us, and
    // what comes next is not what follows what was read.
    struct stat st {};
    if (fstat(fd_, &st) == 0 && static_cast<size_t>(st.st_size) < read_)
        return why = path_ + " was emptied while it was read, and written again from its start", false;
    return true;
}

}  // namespace timeline
