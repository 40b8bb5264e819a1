#include "figures.h"

#include <algorithm>
#include <fstream>
#include <sstream>

// Read from /proc while it runs: the resource usage at its end would also count
// the benchmark's own pages, which the child had before it became the program.
long peak_rss_kb(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long kb = 0;
    while (f >> key) {
        if (key == "VmHWM:") {
            f >> kb;
            return kb;
        }
        f.ignore(4096, '\n');
    }
    return 0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string spread(const std::vector<double>& v, int precision)
{
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(precision);
    s << median(v);
    if (v.size() > 1)
        s << " (" << *std::min_element(v.begin(), v.end()) << "-" << *std::max_element(v.begin(), v.end()) << ")";
    return s.str();
}
