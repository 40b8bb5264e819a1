#include "waiting_mask.h"

#include "blocking.h"
#include "requests.h"

sigset_t block_outside_waits()
{
    sigset_t these = outside_requests();
    sigaddset(&these, SIGALRM);
    sigaddset(&these, SIGIO);
    return block_signals(these);
}
