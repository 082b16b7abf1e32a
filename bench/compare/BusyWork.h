// The update of the parallel cases, the same for every contender: it writes
// its start and finish into the pass's record and, in between, keeps its
// core busy for a set time.
//
// The busy work is a spin on the steady clock up to a deadline, not a sleep:
// a sleeping update would leave its core free for another and so hide what
// a pass does with its threads. How long one update really takes (the spin
// overshoots its deadline by a clock read, and the record costs a little) is
// measured before a case runs: that figure is what the case's lower bound is
// computed from.
#pragma once

#include <chrono>
#include <cstddef>

#include "compare/PassRecord.h"

namespace bench {

// Node t's update: recorded in `record`, busy for `work` (nothing but the
// record when `work` is zero).
void busyUpdate(PassRecord& record, std::size_t t, std::chrono::nanoseconds work);

// The time one busyUpdate() of `work` takes on the calling thread, in
// seconds: the median of enough calls to last about 50 ms (at least 20).
// Uses a record of its own.
double calibrateBusyUpdate(std::chrono::nanoseconds work);

// What the machine gives at the moment: the seconds `count` busy updates of
// `work` take when `threads` plain threads share them out in no order at
// all. No pass with dependencies between its updates can beat it, and on a
// machine whose other load leaves fewer cores free it is well above the
// bound worked out from the graph.
double unorderedBusyWork(std::size_t count, std::chrono::nanoseconds work, unsigned threads);

}  // namespace bench
