#pragma once
// Lost output is never a success: each of these ends the program with
// "standard output: <reason>" on standard error and status 1 when something
// written to standard output did not get out; otherwise it returns.

// Flushes stdout: what was written so far is out.
void flush_output();

// At the end: flushes and closes stdout. Nothing may write to it afterwards.
void close_output();

// For a signal handler whose write failed with error: says so with write(2)
// alone and ends at once.
[[noreturn]] void output_lost_in_handler(int error);
