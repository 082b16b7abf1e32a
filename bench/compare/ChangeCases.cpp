// The change cases: which run, and their tables.
#include "compare/ChangeCases.h"

#include <cstdio>

#include "compare/CutoffCase.h"
#include "compare/Format.h"
#include "compare/IncrementalCase.h"

namespace bench {

namespace {

// The titles head both the progress lines and the failure messages, which pad or print them as
// they are.
const char* const kIncrementalTitle = "I1 random DAG, one leaf-side change, full vs incremental";
const char* const kCutoffTitle = "C1 chain below an unchanged node, cutoff on vs off";

// The contender is fixed in the text because these cases run the library alone.
void reportFailure(const char* title, std::size_t nodes, const std::string& what) {
    std::fprintf(stderr, "depgraph_compare: CHECK FAILED in %s (%zu nodes), depgraph: %s\n", title,
                 nodes, what.c_str());
}

}  // namespace

std::vector<ChangeCase> changeCases(bool large, bool smoke) {
    using Sizes = std::vector<std::size_t>;
    // smoke is tested first and wins over large: with both set, I1 runs at 200 and 2000 nodes.
    const Sizes incremental = smoke   ? Sizes{200, 2000}
                              : large ? Sizes{10000, 100000, 1000000}
                                      : Sizes{10000, 100000};
    // large has no effect on this kind.
    const Sizes cutoff = smoke ? Sizes{2000} : Sizes{100000};
    std::vector<ChangeCase> list;
    for (const std::size_t size : incremental) {
        list.push_back(ChangeCase{"I1", ChangeKind::Incremental, size});
    }
    for (const std::size_t size : cutoff) {
        list.push_back(ChangeCase{"C1", ChangeKind::Cutoff, size});
    }
    return list;
}

// Rows are collected by kind, so each table stays whole even if the cases are mixed. A failed case
// is counted once, and its row still goes to the table. The caller adds the returned count to its
// own failures, which decide the exit status.
std::size_t runChangeCases(const std::vector<ChangeCase>& cases, const ChangeOptions& options) {
    std::vector<IncrementalRow> incremental;
    std::vector<CutoffRow> cutoff;
    std::size_t failures = 0;
    for (const ChangeCase& change : cases) {
        if (change.kind == ChangeKind::Incremental) {
            incremental.push_back(measureIncremental(change.size, options));
            // The reference is good until the next push_back, which comes only in a later round of
            // the loop.
            const IncrementalRow& row = incremental.back();
            if (row.failed()) {
                reportFailure(kIncrementalTitle, row.nodes, row.failure);
                ++failures;
            }
            // The factor is full time over incremental time: 50 ms against 2 ms gives 25, so above
            // 1 the incremental refresh is faster. A failed row passes 0, so no quotient is formed
            // from its times.
            std::fprintf(
                stderr, "%-58s %9zu nodes: full %s ms, incremental %s ms, %s%s\n",
                kIncrementalTitle, row.nodes, milliseconds(row.fullSeconds).c_str(),
                milliseconds(row.incrementalSeconds).c_str(),
                factor(row.failed() ? 0 : row.fullSeconds / row.incrementalSeconds).c_str(),
                row.failed() ? "  CHECK FAILED" : "");
        } else {
            cutoff.push_back(measureCutoff(change.size, options));
            const CutoffRow& row = cutoff.back();
            if (row.failed()) {
                reportFailure(kCutoffTitle, row.nodes, row.failure);
                ++failures;
            }
            // The last figure is the median of the per-round ratios, not the quotient of the two
            // times printed before it, so the two can differ slightly. With no rounds recorded it
            // is 0.
            std::fprintf(
                stderr, "%-58s %9zu nodes: on %s ms, off %s ms, %.3f%s\n", kCutoffTitle, row.nodes,
                milliseconds(row.onSeconds).c_str(), milliseconds(row.offSeconds).c_str(),
                row.ratios.empty() ? 0 : median(row.ratios), row.failed() ? "  CHECK FAILED" : "");
        }
    }
    // Tables wait until the last case has run, which keeps stdout apart from the progress lines. A
    // kind without rows prints no table.
    if (!incremental.empty()) {
        printIncremental(incremental, options);
    }
    if (!cutoff.empty()) {
        printCutoff(cutoff, options);
    }
    return failures;
}

}  // namespace bench
