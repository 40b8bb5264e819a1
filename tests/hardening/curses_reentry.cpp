// LD_PRELOAD shim: notices a curses call that the program makes while one of
// its own curses calls, or its queueing of a read (aio_read, which allocates),
// is still under way, which on one thread only a signal handler can do, and
// says so on standard error. Each refresh, each wgetch (the key read of
// marquee and marquee_sigio; ballbox reads with getchar) and each aio_read
// (marquee_queued's) is made to last a few milliseconds, so a handler let in
// where it must not be lands inside one within a short run. Calls that
// curses makes to itself pass straight through. Each entry the program calls
// is named once, a line of its own, in the file CURSES_REENTRY_SEEN names:
// the proof that the shim is in the way.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

// curses' own types, without its header, whose macros would rename these.
using WINDOW = void;
using chtype = unsigned int;

namespace {

volatile sig_atomic_t depth = 0;
volatile sig_atomic_t told = 0;
const char* volatile outer = "";
int seen_file = -1;

// Opened before the program starts, so that a handler only writes.
__attribute__((constructor)) void open_seen_file()
{
    if (const char* path = std::getenv("CURSES_REENTRY_SEEN"))
        seen_file = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

// One of the program's entries, and whether it has been named yet.
struct Entry {
    const char* name;
    volatile sig_atomic_t seen;
};

template <typename F>
F real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Called by curses itself, or by this shim's own wrapper of another entry
// (a call that ends by jumping on to the next one returns from there).
bool from_curses(void* caller)
{
    Dl_info info {};
    Dl_info self {};
    if (dladdr(caller, &info) == 0 || info.dli_fname == nullptr)
        return false;
    if (dladdr(reinterpret_cast<void*>(&from_curses), &self) != 0 && info.dli_fbase == self.dli_fbase)
        return true;
    return strstr(info.dli_fname, "libncurses") != nullptr || strstr(info.dli_fname, "libtinfo") != nullptr;
}

void write_out(int fd, const char* text)
{
    ssize_t unused = write(fd, text, strlen(text));
    (void)unused;
}

void say(const char* text) { write_out(2, text); }

// Entered from the program: true if counted, to be left by leave().
bool enter(Entry& entry, void* caller)
{
    if (from_curses(caller))
        return false;
    const char* name = entry.name;
    if (!entry.seen && seen_file != -1) {
        entry.seen = 1;
        write_out(seen_file, name);
        write_out(seen_file, "\n");
    }
    if (depth > 0 && !told) {
        told = 1;
        say("curses re-entered: ");
        say(name);
        say(" inside ");
        say(outer);
        say("\n");
    }
    if (depth == 0)
        outer = name;
    depth = depth + 1;
    return true;
}

void leave(bool counted)
{
    if (counted)
        depth = depth - 1;
}

// Waits a few milliseconds, letting in whatever signal the program lets in.
void linger(long ms)
{
    int saved_errno = errno;
    struct timespec rest = {0, ms * 1'000'000};
    while (nanosleep(&rest, &rest) == -1 && errno == EINTR) {
    }
    errno = saved_errno;
}

}  // namespace

#define CALLER __builtin_return_address(0)

extern "C" int wgetch(WINDOW* w)
{
    static Entry entry {"wgetch", 0};
    bool counted = enter(entry, CALLER);
    if (counted)
        linger(8);
    int r = real<int (*)(WINDOW*)>("wgetch")(w);
    leave(counted);
    return r;
}

extern "C" int refresh()
{
    static Entry entry {"refresh", 0};
    bool counted = enter(entry, CALLER);
    if (counted)
        linger(12);
    int r = real<int (*)()>("refresh")();
    leave(counted);
    return r;
}

extern "C" int move(int y, int x)
{
    static Entry entry {"move", 0};
    bool counted = enter(entry, CALLER);
    int r = real<int (*)(int, int)>("move")(y, x);
    leave(counted);
    return r;
}

extern "C" int wmove(WINDOW* w, int y, int x)
{
    static Entry entry {"wmove", 0};
    bool counted = enter(entry, CALLER);
    int r = real<int (*)(WINDOW*, int, int)>("wmove")(w, y, x);
    leave(counted);
    return r;
}

extern "C" int waddnstr(WINDOW* w, const char* s, int n)
{
    static Entry entry {"waddnstr", 0};
    bool counted = enter(entry, CALLER);
    int r = real<int (*)(WINDOW*, const char*, int)>("waddnstr")(w, s, n);
    leave(counted);
    return r;
}

extern "C" int waddch(WINDOW* w, const chtype c)
{
    static Entry entry {"waddch", 0};
    bool counted = enter(entry, CALLER);
    int r = real<int (*)(WINDOW*, chtype)>("waddch")(w, c);
    leave(counted);
    return r;
}

extern "C" int aio_read(struct aiocb* request)
{
    static Entry entry {"aio_read", 0};
    bool counted = enter(entry, CALLER);
    if (counted)
        linger(8);
    int r = real<int (*)(struct aiocb*)>("aio_read")(request);
    leave(counted);
    return r;
}

extern "C" int endwin()
{
    static Entry entry {"endwin", 0};
    bool counted = enter(entry, CALLER);
    int r = real<int (*)()>("endwin")();
    leave(counted);
    return r;
}
