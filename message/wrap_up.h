#pragma once
// The end of a message program, after its main loop.

// Stops the timer (no step may draw after endwin), restores the terminal,
// writes the failures noted, and ends by the request to end caught, if one
// came; else returns the exit status: 0, or 1 after a failure.
int wrap_up();
