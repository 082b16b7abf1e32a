// C1: the change cutoff down a chain. A chain of `size` descendants below
// one node whose object answers result 0 (brought up to date, nothing
// changed); that node reported modified, then a refresh and update, with
// incremental refresh on in two managers of the same graph: one with the
// change cutoff on, one with it off.
//
// Both managers are settled in full mode (only the chain's last node
// reported, the rest created on the way), then switched to incremental
// refresh. Each round times the change in each manager, taking turns to go
// first; a change lasting less than the minimum sample time is repeated
// back to back, the same number of times in both, and the mean taken.
// Checked through the host's counters: only the reported node is asked for
// its parents; with the cutoff on, only its object is called and no
// descendant's; with it off, every node's object once per change, parents
// first; afterwards nothing is pending in either manager.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "compare/ChangeCases.h"

namespace bench {

struct CutoffRow {
    std::size_t nodes = 0;
    std::size_t descendants = 0;
    double onSeconds = 0;  // medians over the rounds, per change
    double offSeconds = 0;
    std::size_t onCalls = 0;  // descendants' objects called per change, from the last round
    std::size_t offCalls = 0;
    std::vector<double> ratios;  // per round: on / off
    std::string failure;

    bool failed() const { return !failure.empty(); }
};

CutoffRow measureCutoff(std::size_t descendants, const ChangeOptions& options);

// The table, then the line against the target (on / off below 1/3).
void printCutoff(const std::vector<CutoffRow>& rows, const ChangeOptions& options);

}  // namespace bench
