// How depgraph_compare prints its figures: medians, times in milliseconds,
// factors and counts, the same way in every table.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

// The median of `values` (the mean of the middle two for an even count);
// `values` must not be empty.
double median(std::vector<double> values);

// 1234567 -> "1,234,567".
std::string withSeparators(std::size_t value);

// `seconds` in milliseconds, three significant digits (whole milliseconds
// from one second up).
std::string milliseconds(double seconds);

// `seconds` in microseconds, three significant digits (whole microseconds
// from one millisecond up).
std::string microseconds(double seconds);

// 2.5 -> "2.50x"; whole numbers from 100 up (1234.5 -> "1235x").
std::string factor(double value);

}  // namespace bench
