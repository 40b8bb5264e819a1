/*
 * Shuts down in order: failures are written before a caught signal can end the process.
 */
#include "wrap_up.h"

#include "failure_notes.h"
#include "outside_requests.h"
#include "screen_session.h"
#include "set_ticker.h"

int wrap_up()
{
    set_ticker(0);
    end_screen();
    int status = report_failures();
    end_by_request();
    return status;
}
