#pragma once
// After a read that found no input: has standard input reached a lasting end?
// A file, a pipe, /dev/null and a hung-up terminal (whose ioctls fail) stay at
// their end; at a live terminal the end-of-file key ends one read only and the
// next read waits again.
bool input_has_ended();
