// The real userlist binary, end to end, against login-record files placed at
// "/var/run/utmp" in a private mount namespace (utmp_sandbox).

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "private_utmp.h"
#include "program_run.h"
#include "record_bytes.h"

using namespace std::chrono_literals;
using harness::Input;
using harness::Output;
using harness::Program;

int userlist_main(int argc, char* argv[]);  // userlist's main, built again under this name

namespace {

constexpr int cannot_sandbox = 77;
const std::string missing_text = "/var/run/utmp: No such file or directory\n";
const std::string name32 = "0123456789abcdefghijklmnopqrstuv";
const std::string line32 = "pts/long-line-name-of-32-bytes-x";

struct Outcome {
    std::optional<std::string> skipped;  // why the namespace could not be made
    int status = -1;
    std::string out, err;
};

class TempFile {
public:
    explicit TempFile(const std::string& bytes)
    {
        path_ = ::testing::TempDir() + "utmp-fixture-XXXXXX";
        int fd = mkstemp(path_.data());
        EXPECT_NE(fd, -1);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }
    ~TempFile() { unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// What the file at /var/run/utmp is for one run.
struct Utmp {
    UtmpKind kind = UtmpKind::file;
    std::string bytes{};
    std::string on_disk{};  // a fixture file instead of bytes
};

// argv is the program's whole argument vector (argv[0] included); nullopt: the usual
// "userlist" followed by args.
Outcome run_userlist(const Utmp& utmp, const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {"TZ=UTC"},
                     std::optional<std::vector<std::string>> argv = std::nullopt)
{
    std::optional<TempFile> temp;
    std::vector<std::string> launcher;
    if (utmp.kind == UtmpKind::file) {
        std::string path = utmp.on_disk;
        if (path.empty()) {
            temp.emplace(utmp.bytes);
            path = temp->path();
        }
        launcher = {"--file", path};
    } else {
        launcher = {utmp.kind == UtmpKind::missing ? "--missing" : "--directory"};
    }
    launcher.push_back(harness::program_path("userlist"));
    if (!argv) {
        argv = std::vector<std::string>{"userlist"};
        argv->insert(argv->end(), args.begin(), args.end());
    }
    launcher.insert(launcher.end(), argv->begin(), argv->end());

    Program run("utmp_sandbox", {.args = launcher, .input = Input::null, .output = Output::pipe, .env = env});
    auto end = run.wait_exit(20s);
    Outcome o;
    if (!end) {
        ADD_FAILURE() << "userlist did not end; so far: " << run.stdout_output();
        return o;
    }
    EXPECT_TRUE(end->exited) << harness::describe(*end);
    o.status = end->status;
    o.out = run.stdout_output();
    o.err = run.stderr_output();
    if (o.status == cannot_sandbox && o.err.starts_with("utmp_sandbox: "))
        o.skipped = "no private mount namespace here (needs root): " + o.err;
    return o;
}

#define SKIP_WITHOUT_NAMESPACE(o) \
    if ((o).skipped)              \
    GTEST_SKIP() << *(o).skipped

std::string concat(std::initializer_list<std::string> records)
{
    std::string out;
    for (const auto& r : records)
        out += r;
    return out;
}

const std::string two_sessions =
    concat({session("alice", "pts/0", 1700000000), session("bob", "tty2", 1700003600)});
const std::string two_full = "alice    pts/0    Nov 14 22:13\nbob      tty2     Nov 14 23:13\n";
const std::string two_names = "alice\nbob\n";

std::string type_record(std::uint16_t type)
{
    std::string user = "t";
    user += std::to_string(type);
    return record_bytes(type, "tty9", user, 0);
}

// Every type word but 7 around one real session, the low-byte-7 ones included.
std::string mixed_types()
{
    std::string out;
    for (std::uint16_t type : {0, 1, 2, 3, 4, 5, 6})
        out += type_record(type);
    out += session("eve", "pts/4", 0);
    for (std::uint16_t type : {8, 9, 0x0107, 0xFF07, 0x8007, 0x0700, 0xFFFF})
        out += type_record(type);
    return out;
}

std::string with_fragment(std::size_t fragment)
{
    return two_sessions + session("mallory", "pts/9", 0).substr(0, fragment);
}

struct ListingCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> args;
    std::string out;
    std::vector<std::string> env = {"TZ=UTC"};
};

std::vector<ListingCase> listing_cases()
{
    constexpr std::int32_t min32 = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t max32 = std::numeric_limits<std::int32_t>::max();
    const std::vector<std::string> am_i = {"am", "i"};
    return {
        {"Full", two_sessions, {}, two_full},
        {"NamesOnly", two_sessions, am_i, two_names},
        {"NamesOnlyIgnoresFurtherArguments", two_sessions, {"am", "i", "x", "--help"}, two_names},
        {"LongNameCutInFull", session("abcdefghijk", "pts/10", 0), {}, "abcdefgh pts/10   Jan  1 00:00\n"},
        {"LongNameWholeInNames", session("abcdefghijk", "pts/10", 0), am_i, "abcdefghijk\n"},
        {"FullFieldsWithoutZeroInFull", session(name32, line32, 0), {}, "01234567 pts/long Jan  1 00:00\n"},
        {"FullNameWithoutZeroInNames", session(name32, line32, 0), am_i, name32 + "\n"},
        {"EmptyLineIsEightBlanks", session("dave", "", 0), {}, "dave              Jan  1 00:00\n"},
        {"OtherTypesSkippedInFull", mixed_types(), {}, "eve      pts/4    Jan  1 00:00\n"},
        {"OtherTypesSkippedInNames", mixed_types(), am_i, "eve\n"},
        {"TrailingFragmentIgnoredInFull", with_fragment(200), {}, two_full},
        {"TrailingFragmentIgnoredInNames", with_fragment(383), am_i, two_names},
        {"EmptyFileFull", "", {}, ""},
        {"EmptyFileNames", "", am_i, ""},
        {"AmAloneListsNothing", two_sessions, {"am"}, ""},
        {"CapitalAmListsNothing", two_sessions, {"AM", "i"}, ""},
        {"CapitalIListsNothing", two_sessions, {"am", "I"}, ""},
        {"WordsSwappedListNothing", two_sessions, {"i", "am"}, ""},
        {"OneWordAmIListsNothing", two_sessions, {"am i"}, ""},
        {"EmptyArgumentListsNothing", two_sessions, {""}, ""},
        {"OtherArgumentListsNothing", two_sessions, {"-a"}, ""},
        {"TimesAtTheEdgesOf32Bits",
         concat({session("zero", "t0", 0), session("minus1", "t1", -1), session("max", "t2", max32),
                 session("min", "t3", min32)}),
         {},
         "zero     t0       Jan  1 00:00\n"
         "minus1   t1       Dec 31 23:59\n"
         "max      t2       Jan 19 03:14\n"
         "min      t3       Dec 13 20:45\n"},
        {"TimeInTheLocalZone", session("ken", "tty1", 0), {}, "ken      tty1     Jan  1 09:00\n", {"TZ=JST-9"}},
    };
}

void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }

class Listing : public ::testing::TestWithParam<ListingCase> {};

TEST_P(Listing, WritesExactlyTheLines)
{
    const ListingCase& c = GetParam();
    Outcome o = run_userlist({.bytes = c.bytes}, c.args, c.env);
    SKIP_WITHOUT_NAMESPACE(o);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, "");
}

INSTANTIATE_TEST_SUITE_P(Userlist, Listing, ::testing::ValuesIn(listing_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The record files kept on disk (also seeds for fuzzing), with what each lists.
struct FixtureCase {
    const char* name;
    const char* file;
    std::vector<std::string> args;
    std::string out;
};

std::vector<FixtureCase> fixture_cases()
{
    const std::vector<std::string> am_i = {"am", "i"};
    // sessions.utmp was written by glibc's pututline: boot time, run level, a login
    // prompt, three sessions and one ended one.
    const std::string sessions_full =
        "alice    pts/0    Nov 14 22:13\n"
        "bob      tty2     Nov 14 23:13\n"
        "carol    pts/2    Jan  1 00:00\n";
    return {
        {"SessionsFull", "sessions.utmp", {}, sessions_full},
        {"SessionsNames", "sessions.utmp", am_i, "alice\nbob\ncarol\n"},
        {"EdgeNamesFull", "edge_names.utmp", {},
         "abcdefgh pts/10   Jan  1 00:00\n"
         "01234567 pts/long Jan  1 00:00\n"
         "dave              Jan  1 00:00\n"
         "         tty3     Jan  1 00:00\n"},
        {"EdgeNamesNames", "edge_names.utmp", am_i, "abcdefghijk\n" + name32 + "\ndave\n\n"},
        {"OddTypesFull", "odd_types.utmp", {}, "eve      pts/4    Jan  1 00:00\n"},
        {"OddTypesNames", "odd_types.utmp", am_i, "eve\n"},
        {"FragmentFull", "fragment.utmp", {}, two_full},
        {"FragmentNames", "fragment.utmp", am_i, two_names},
        {"TimesFull", "times.utmp", {},
         "zero     t0       Jan  1 00:00\n"
         "minus1   t1       Dec 31 23:59\n"
         "max      t2       Jan 19 03:14\n"
         "min      t3       Dec 13 20:45\n"},
        {"EmptyFull", "empty.utmp", {}, ""},
        {"EmptyNames", "empty.utmp", am_i, ""},
    };
}

void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.file << " " << c.name; }

class FixtureFile : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(FixtureFile, ListsWhatItHolds)
{
    const FixtureCase& c = GetParam();
    std::string path = std::string(LOGINS_FIXTURES_DIR) + "/" + c.file;
    ASSERT_TRUE(std::ifstream(path).good()) << path;
    Outcome o = run_userlist({.on_disk = path}, c.args);
    SKIP_WITHOUT_NAMESPACE(o);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, "");
}

INSTANTIATE_TEST_SUITE_P(Userlist, FixtureFile, ::testing::ValuesIn(fixture_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Without the file every run fails the same way, whatever its arguments.
class MissingFile : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(MissingFile, ReportsItAndEndsWithStatusOne)
{
    Outcome o = run_userlist({.kind = UtmpKind::missing}, GetParam());
    SKIP_WITHOUT_NAMESPACE(o);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, missing_text);
    EXPECT_EQ(o.out, "");
}

INSTANTIATE_TEST_SUITE_P(Userlist, MissingFile,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"am", "i"},
                                           std::vector<std::string>{"am"}, std::vector<std::string>{"x", "y", "z"}));

TEST(Userlist, UnreadableFileEndsTheListingQuietly)
{
    // A directory opens for reading, but its read fails at once.
    for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"am", "i"}}) {
        Outcome o = run_userlist({.kind = UtmpKind::directory}, args);
        SKIP_WITHOUT_NAMESPACE(o);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "");
    }
}

// Whether an empty argument vector reaches a program as argc 0: Linux since 5.18 gives
// it argc 1 and an empty argv[0] instead.
bool kernel_passes_argc_zero()
{
    Program probe("utmp_sandbox", {.args = {"--argc-probe"}, .input = Input::null, .output = Output::pipe});
    auto end = probe.wait_exit(10s);
    EXPECT_TRUE(end && end->exited && (end->status == 10 || end->status == 11))
        << (end ? harness::describe(*end) : "still running");
    return end && end->status == 10;
}

TEST(Userlist, EmptyArgumentVectorThroughExecve)
{
    bool argc_zero = kernel_passes_argc_zero();
    Outcome o = run_userlist({.bytes = two_sessions}, {}, {"TZ=UTC"}, std::vector<std::string>{});
    SKIP_WITHOUT_NAMESPACE(o);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    // With argc 1 and argv[0] "" the program has no arguments after its name.
    EXPECT_EQ(o.out, argc_zero ? "" : two_full) << (argc_zero ? "argc 0" : "kernel gave argc 1");
}

// argc 0 itself, which the kernel may not deliver: userlist's own main called in a
// child that has the private login-record file.
TEST(Userlist, ArgcZeroListsNothing)
{
    const struct {
        const char* what;
        UtmpKind kind;
        int status;
        std::string out, err;
    } cases[] = {
        {"with the file", UtmpKind::file, 0, "", ""},
        {"without the file", UtmpKind::missing, 1, "", missing_text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int out_pipe[2], err_pipe[2];
        ASSERT_EQ(pipe(out_pipe), 0);
        ASSERT_EQ(pipe(err_pipe), 0);
        std::fflush(nullptr);
        pid_t pid = fork();
        ASSERT_NE(pid, -1);
        if (pid == 0) {
            dup2(out_pipe[1], 1);
            dup2(err_pipe[1], 2);
            close(out_pipe[0]);
            close(err_pipe[0]);
            std::string why = enter_private_utmp(c.kind, two_sessions);
            if (!why.empty()) {
                std::fprintf(stderr, "utmp_sandbox: %s\n", why.c_str());
                _exit(cannot_sandbox);
            }
            char* none[] = {nullptr};
            int status = userlist_main(0, none);
            std::fflush(nullptr);
            _exit(status);
        }
        close(out_pipe[1]);
        close(err_pipe[1]);
        auto drain = [](int fd) {
            std::string s;
            char buf[4096];
            ssize_t n;
            while ((n = read(fd, buf, sizeof buf)) > 0)
                s.append(buf, static_cast<std::size_t>(n));
            close(fd);
            return s;
        };
        std::string out = drain(out_pipe[0]);  // small outputs: neither pipe fills
        std::string err = drain(err_pipe[0]);
        int wstatus = 0;
        ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
        ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by signal " << WTERMSIG(wstatus);
        if (WEXITSTATUS(wstatus) == cannot_sandbox && err.starts_with("utmp_sandbox: "))
            GTEST_SKIP() << "no private mount namespace here (needs root): " << err;
        EXPECT_EQ(WEXITSTATUS(wstatus), c.status);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);
    }
}

}  // namespace
