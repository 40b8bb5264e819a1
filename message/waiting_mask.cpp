/*
 * Blocks the curses signals, handing back the previous mask.
 */
#include "waiting_mask.h"

#include "blocking.h"
#include "requests.h"

sigset_t block_outside_waits()
{
    return block_signals(curses_signals());
}
