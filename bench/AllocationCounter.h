// The bench binaries' allocation counter. They replace the global operator
// new and delete (the plain, array, nothrow and sized forms, in
// AllocationCounter.cpp), so every allocation of the library, the host and
// the standard library in the process is counted: a reading is the bytes in
// use, and the highest point reached since the last reset.
#pragma once

#include <cstddef>

namespace bench {

// Bytes currently allocated through operator new and not yet freed.
std::size_t liveBytes();
// The highest liveBytes() since the last resetPeakBytes().
std::size_t peakBytes();
// Starts a new peak from the bytes in use now.
void resetPeakBytes();

}  // namespace bench
