// How depgraph_compare prints its figures.
#include "compare/Format.h"

#include <algorithm>
#include <cstdio>

namespace bench {

// Turns raw measurements into short table text; median sorts its own copy, leaving the caller's
// order intact.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string withSeparators(std::size_t value) {
    std::string digits = std::to_string(value);
    // Working from the right keeps the remaining positions valid: 1234567 gets commas at 4, then
    // 1.
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, ",");
    }
    return digits;
}

std::string milliseconds(double seconds) {
    const double ms = seconds * 1000;
    char text[32];
    // From 999.5, %.3g would round to 1000 and print "1e+03".
    if (ms >= 999.5) {
        std::snprintf(text, sizeof text, "%.0f", ms);
    } else {
        std::snprintf(text, sizeof text, "%.3g", ms);
    }
    return text;
}

// Scaling twice gives microseconds: 0.0000025 becomes 0.0025, printed as "2.5".
std::string microseconds(double seconds) { return milliseconds(seconds * 1000); }

std::string factor(double value) {
    char text[32];
    std::snprintf(text, sizeof text, value >= 100 ? "%.0fx" : "%.2fx", value);
    return text;
}

}  // namespace bench
