#include "private_utmp.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

std::string failed(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

bool write_text(const char* path, const std::string& text)
{
    int fd = open(path, O_WRONLY);
    if (fd == -1)
        return false;
    bool whole = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return whole;
}

// A mount namespace, for root directly; for anyone else inside a user namespace
// of their own, where they keep their ids (mapped one to one) and may mount.
std::string enter_mount_namespace()
{
    if (unshare(CLONE_NEWNS) == 0)
        return "";
    std::string as_root = failed("unshare(CLONE_NEWNS)");
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) == -1)
        return as_root + "; " + failed("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
    // setgroups must be denied before an unprivileged process may map its group.
    if (!write_text("/proc/self/setgroups", "deny"))
        return failed("denying setgroups in the user namespace");
    if (!write_text("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1"))
        return failed("writing uid_map");
    if (!write_text("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
        return failed("writing gid_map");
    return "";
}

}  // namespace

std::string enter_private_utmp(UtmpKind kind, const std::string& contents)
{
    char dir[PATH_MAX];
    if (realpath("/var/run", dir) == nullptr)
        return failed("realpath /var/run");

    std::string why = enter_mount_namespace();
    if (!why.empty())
        return why;
    // Keep the mounts below from reaching the namespace we came from.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == -1)
        return failed("making / private");
    if (mount("tmpfs", dir, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755,size=16m") == -1)
        return failed("mounting a tmpfs on /var/run");

    std::string path = std::string(dir) + "/utmp";
    if (kind == UtmpKind::directory && mkdir(path.c_str(), 0755) == -1)
        return failed("mkdir utmp");
    if (kind == UtmpKind::file) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd == -1)
            return failed("creating utmp");
        std::size_t done = 0;
        while (done < contents.size()) {
            ssize_t n = write(fd, contents.data() + done, contents.size() - done);
            if (n <= 0)
                return failed("writing utmp");
            done += static_cast<std::size_t>(n);
        }
        close(fd);
    }
    // Read-only from here: a program that opened the file for writing would fail.
    if (mount(nullptr, dir, nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == -1)
        return failed("remounting the tmpfs read-only");
    return "";
}
