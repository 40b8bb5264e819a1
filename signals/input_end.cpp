/*
 * Takes any isatty failure as a lasting end, a closed descriptor included.
 */
#include "input_end.h"

#include <unistd.h>

bool input_has_ended()
{
    return isatty(0) == 0;
}
