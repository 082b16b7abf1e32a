// The change cases of depgraph_compare: one change to a graph the library
// has already brought up to date, timed on the library alone (baseline-hash
// has neither refresh mode), each against the library's own default.
//
//   I1  the random DAG of S1; one leaf-side node reported modified (its
//       parent list unchanged), refreshed and updated in full mode and with
//       incremental refresh, on the same manager (IncrementalCase.h).
//   C1  a chain below one node whose object answers result 0; that node
//       reported, refreshed and updated incrementally with the change cutoff
//       on and off (CutoffCase.h).
//
// Every run is checked against the host's counters; a failed check is
// printed to stderr (CHECK FAILED) and counts as a failed case.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

enum class ChangeKind { Incremental, Cutoff };

struct ChangeCase {
    std::string id;  // "I1", "C1"
    ChangeKind kind;
    std::size_t size;  // I1: nodes of the DAG; C1: descendants below the reported node
};

struct ChangeOptions {
    std::size_t reps = 5;            // rounds; the medians are reported
    double minSampleSeconds = 0.02;  // short changes are timed back to back for this long
    bool smoke = false;              // one round, no warm-up, times mean nothing
};

// The cases of one run, in table order. `large` adds I1 at 10^6 nodes;
// `smoke` replaces every size by a small one.
std::vector<ChangeCase> changeCases(bool large, bool smoke);

// Runs `cases`: progress and failed checks to stderr, then each kind's table
// and its lines against the targets to stdout. Returns how many cases failed
// a check.
std::size_t runChangeCases(const std::vector<ChangeCase>& cases, const ChangeOptions& options);

}  // namespace bench
