#pragma once
// What both benchmarks take of a run and print: a process's peak memory, and
// the median of repeated runs with their range.

#include <sys/types.h>

#include <string>
#include <vector>

// The peak resident memory of a running process since its exec (VmHWM), in
// KiB; 0 once it is gone.
long peak_rss_kb(pid_t pid);

double median(std::vector<double> v);
// "median (min-max)" at that many decimals; the median alone for one run.
std::string spread(const std::vector<double>& v, int precision);
