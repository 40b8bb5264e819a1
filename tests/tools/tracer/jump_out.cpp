// jump_out: a program of the timeline tests' own whose SIGINT handler never
// returns, as a learner's may: it leaves by siglongjmp back to the main loop, which
// says "ready" and reads again. A line "quit" ends it.

#include <setjmp.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace {

sigjmp_buf loop;

void say(const char* text)
{
    (void)!write(1, text, std::strlen(text));
}

void on_interrupt(int)
{
    say("jumping back\n");
    siglongjmp(loop, 1);
}

}  // namespace

int main()
{
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigsetjmp(loop, 1);
    say("ready\n");
    char line[64];
    while (true) {
        ssize_t n = read(0, line, sizeof line);
        if (n <= 0 || std::strncmp(line, "quit", 4) == 0)
            return 0;
    }
}
