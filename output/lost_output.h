#pragma once
// Lost output is never a success. Each of these ends the program with
// "standard output: <reason>" on standard error and status 1 when something
// written to standard output did not get out; otherwise it returns.

// After the main flow's flush, or an output step: has stdout failed so far?
void check_output();

// At the end: flushes and closes stdout, so that a failure of the last write
// or of the close is not missed. Nothing may write to stdout afterwards.
void close_output();

// For signal handlers, with the errno of the failed write: reports it with
// write(2) alone and ends at once (async-signal-safe).
[[noreturn]] void output_lost_in_handler(int error);
