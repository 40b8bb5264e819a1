// The real userlist binary, end to end, against login-record files placed at
// "/var/run/utmp" in a private mount namespace (utmp_sandbox).

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fault_injection.h"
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
    std::string terminal;                // with standard output the terminal
    double cpu_seconds = 0;
};

// What the file at /var/run/utmp is for one run.
struct Utmp {
    UtmpKind kind = UtmpKind::file;
    std::string bytes{};
    std::string on_disk{};  // a fixture file instead of bytes
};

// How userlist is started inside the namespace.
struct Launch {
    std::string redirect{};              // of its standard output, by the shell: ">/dev/full"
    std::vector<std::string> strace{};   // expressions: run under strace, limited to the record file
    Output output = Output::pipe;
};

// The record file's own path, as strace sees it through the program's descriptor.
std::string record_file_path()
{
    char dir[PATH_MAX];
    return std::string(realpath("/var/run", dir) ? dir : "/var/run") + "/utmp";
}

// argv is the program's whole argument vector (argv[0] included); nullopt: the usual
// "userlist" followed by args.
Outcome run_userlist(const Utmp& utmp, const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {"TZ=UTC"},
                     std::optional<std::vector<std::string>> argv = std::nullopt, const Launch& how = {})
{
    std::optional<harness::TempFile> temp;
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
    if (!argv) {
        argv = std::vector<std::string>{"userlist"};
        argv->insert(argv->end(), args.begin(), args.end());
    }
    if (!how.redirect.empty()) {
        // sh -c 'exec "$0" "$@" >/dev/full' userlist args...
        launcher.insert(launcher.end(), {"/bin/sh", "sh", "-c", "exec \"$0\" \"$@\" " + how.redirect});
        argv->front() = harness::program_path("userlist");
    } else {
        launcher.push_back(harness::program_path("userlist"));
    }
    launcher.insert(launcher.end(), argv->begin(), argv->end());

    harness::Options options{.args = launcher, .input = Input::null, .output = how.output, .env = env};
    if (!how.strace.empty()) {
        options = harness::under_strace("utmp_sandbox", how.strace, options, {.paths = {record_file_path()}});
    }
    Program run("utmp_sandbox", options);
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
    o.terminal = run.terminal_output();
    o.cpu_seconds = end->cpu_seconds;
    if (o.status == cannot_sandbox && o.err.starts_with("utmp_sandbox: "))
        o.skipped = "no private mount namespace here, nor one in a user namespace: " + o.err;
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
        // The names alone for exactly "am" "i", not for words that merely begin or end alike.
        {"AIListsNothing", two_sessions, {"a", "i"}, ""},
        {"AmxIListsNothing", two_sessions, {"amx", "i"}, ""},
        {"AmEmptyListsNothing", two_sessions, {"am", ""}, ""},
        {"AmIxListsNothing", two_sessions, {"am", "ix"}, ""},
        // Into a pipe or a file the bytes of a record go out exact, control bytes too.
        {"ControlBytesExactIntoAPipe", session("\x1b[2J\x07", "pts/\t1", 0), {},
         "\x1b[2J\x07    pts/\t1   Jan  1 00:00\n"},
        {"ControlBytesExactIntoAPipeNames", session("\x1b]0;x\x07\xc3\xa9", "pts/1", 0), am_i,
         "\x1b]0;x\x07\xc3\xa9\n"},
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

TEST(Userlist, UnreadableFileIsReportedAndEndsWithStatusOne)
{
    // A directory opens for reading, but its read fails at once.
    for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"am", "i"}}) {
        Outcome o = run_userlist({.kind = UtmpKind::directory}, args);
        SKIP_WITHOUT_NAMESPACE(o);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "/var/run/utmp: Is a directory\n");
    }
}

// At a terminal every byte of a name or line outside printable ASCII shows as
// '?', one for one, so a record cannot act on the terminal and columns stay.
struct TerminalCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> args;
    std::string shown;  // as the terminal receives it, "\n" turned into "\r\n"
};

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

class AtATerminal : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(AtATerminal, UnprintableBytesShowAsQuestionMarks)
{
    const TerminalCase& c = GetParam();
    Outcome o = run_userlist({.bytes = c.bytes}, c.args, {"TZ=UTC"}, std::nullopt, {.output = Output::terminal});
    SKIP_WITHOUT_NAMESPACE(o);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.terminal, c.shown);
    EXPECT_EQ(o.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Userlist, AtATerminal,
    ::testing::Values(
        TerminalCase{"EscapeSequencesInNameAndLine", session("\x1b]0;owned\x07", "pts/\x1b[H", 0), {},
                     "?]0;owne pts/?[H  Jan  1 00:00\r\n"},
        TerminalCase{"EscapeSequenceWholeInNames", session("\x1b]0;owned\x07", "pts/1", 0), {"am", "i"},
                     "?]0;owned?\r\n"},
        TerminalCase{"ClearScreenAmidOthers",
                     concat({session("alice", "pts/0", 0), session("\x1b[2J\x1b[H", "tty1", 0),
                             session("bob", "tty2", 0)}),
                     {},
                     "alice    pts/0    Jan  1 00:00\r\n"
                     "?[2J?[H  tty1     Jan  1 00:00\r\n"
                     "bob      tty2     Jan  1 00:00\r\n"},
        TerminalCase{"TabDeleteAndHighBytes", session("a\tb\x7f\xc3\xa9", "\x01\x1f ~", 0), {"am", "i"},
                     "a?b???\r\n"},
        TerminalCase{"TabDeleteAndHighBytesFull", session("a\tb\x7f\xc3\xa9", "\x01\x1f ~", 0), {},
                     "a?b???   ?? ~     Jan  1 00:00\r\n"},
        TerminalCase{"PrintableBytesUnchanged", session("Zed_9-x.y", "pts/3", 0), {"am", "i"}, "Zed_9-x.y\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Faults: lost output and a failing record file are never a success.
struct FaultCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> args;
    Launch how;
    int status;
    std::string out;  // when standard output is the test's pipe
    std::string err;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, EndAsTheyMust)
{
    const FaultCase& c = GetParam();
    Outcome o = run_userlist({.bytes = c.bytes}, c.args, {"TZ=UTC"}, std::nullopt, c.how);
    SKIP_WITHOUT_NAMESPACE(o);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err) << "one message, once";
    EXPECT_LT(o.cpu_seconds, 1.0);
}

const std::string three_sessions = two_sessions + session("carol", "pts/2", 0);

std::string many_sessions(int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += session("user" + std::to_string(i), "pts/" + std::to_string(i), 0);
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Userlist, Faults,
    ::testing::Values(
        // The third read fails: the two records read are listed, the error is told.
        FaultCase{"ReadFailsAfterTwoRecords", three_sessions, {},
                  {.strace = {"trace=read", "inject=read:error=EIO:when=3"}}, 1, two_full,
                  "/var/run/utmp: Input/output error\n"},
        FaultCase{"ReadFailsAfterTwoRecordsNames", three_sessions, {"am", "i"},
                  {.strace = {"trace=read", "inject=read:error=EIO:when=3"}}, 1, two_names,
                  "/var/run/utmp: Input/output error\n"},
        FaultCase{"FirstReadFails", three_sessions, {}, {.strace = {"trace=read", "inject=read:error=EIO:when=1"}},
                  1, "", "/var/run/utmp: Input/output error\n"},
        FaultCase{"StandardOutputFull", two_sessions, {}, {.redirect = ">/dev/full"}, 1, "",
                  "standard output: No space left on device\n"},
        // Far more than one buffer: the first lost write ends it, and says so once.
        FaultCase{"StandardOutputFullLongListing", many_sessions(3000), {}, {.redirect = ">/dev/full"}, 1, "",
                  "standard output: No space left on device\n"},
        FaultCase{"StandardOutputClosed", two_sessions, {"am", "i"}, {.redirect = ">&-"}, 1, "",
                  "standard output: Bad file descriptor\n"},
        // Nothing to write, so nothing is lost.
        FaultCase{"StandardOutputClosedNothingListed", two_sessions, {"am"}, {.redirect = ">&-"}, 0, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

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
            GTEST_SKIP() << "no private mount namespace here, nor one in a user namespace: " << err;
        EXPECT_EQ(WEXITSTATUS(wstatus), c.status);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);
    }
}

}  // namespace
