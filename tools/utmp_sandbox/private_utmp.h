#pragma once
// A login-record file of the caller's own at "/var/run/utmp", seen only by this process
// and its children: a private mount namespace with a fresh tmpfs over the folder that
// /var/run leads to (the real one is never touched). The tmpfs is made read-only once
// the file is in place. Root gets the mount namespace at once; an ordinary user gets
// it inside a user namespace of their own, keeping their user and group ids.

#include <string>

enum class UtmpKind {
    file,       // a regular file holding the given bytes
    missing,    // nothing at the path
    directory,  // a directory at the path: it opens, but reading it fails
};

// Call in a single-threaded process (a forked child, a launcher) before starting the
// program: a user namespace can only be entered by one. Returns "" on success,
// otherwise why neither namespace could be made.
std::string enter_private_utmp(UtmpKind kind, const std::string& contents);
