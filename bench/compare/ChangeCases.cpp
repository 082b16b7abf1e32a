// The change cases: which run, and their tables.
#include "compare/ChangeCases.h"

#include <cstdio>

#include "compare/CutoffCase.h"
#include "compare/Format.h"
#include "compare/HandIncrementalCase.h"
#include "compare/IncrementalCase.h"

namespace bench {

namespace {

const char* const kIncrementalTitle = "I1 random DAG, one leaf-side change, full vs incremental";
const char* const kCutoffTitle = "C1 chain below an unchanged node, cutoff on vs off";
const char* const kHandTitle = "vs hand-written incremental";

// `what` names the contender when there are two.
void reportFailure(const char* title, std::size_t nodes, const std::string& what) {
    std::fprintf(stderr, "depgraph_compare: CHECK FAILED in %s (%zu nodes): %s\n", title, nodes,
                 what.c_str());
}

}  // namespace

// The list's order is the order in which the cases run and in which each table gets its rows. When
// both flags are set, smoke wins over large.
std::vector<ChangeCase> changeCases(bool large, bool smoke) {
    using Sizes = std::vector<std::size_t>;
    const Sizes incremental = smoke   ? Sizes{200, 2000}
                              : large ? Sizes{10000, 100000, 1000000}
                                      : Sizes{10000, 100000};
    // large has no effect here: outside a smoke run C1 has 100000 descendants.
    const Sizes cutoff = smoke ? Sizes{2000} : Sizes{100000};
    std::vector<ChangeCase> list;
    for (const std::size_t size : incremental) {
        list.push_back(ChangeCase{"I1", ChangeKind::Incremental, size});
    }
    for (const std::size_t size : cutoff) {
        list.push_back(ChangeCase{"C1", ChangeKind::Cutoff, size});
    }

    // Sizes for H2 and H3 only; H1 below shares I1's sizes, so that a leaf-side change is timed on
    // the same node counts in both tables.
    const Sizes reach = smoke ? Sizes{1000} : large ? Sizes{100000, 1000000} : Sizes{100000};
    for (const std::size_t size : incremental) {
        list.push_back(ChangeCase{"H1", ChangeKind::LeafSide, size});
    }
    // The fourth field is the least number of descendants wanted: for 100000 nodes, 1000 here and
    // 10000 in H3. H1 leaves it at 0.
    for (const std::size_t size : reach) {
        list.push_back(ChangeCase{"H2", ChangeKind::Reach, size, size / 100});
    }
    for (const std::size_t size : reach) {
        list.push_back(ChangeCase{"H3", ChangeKind::Reach, size, size / 10});
    }
    // One DAG for both counts of descendants, so that the growth from one to
    // the other is the cutoff's alone.
    const std::size_t cutoffDag = smoke ? 1000 : 200000;
    // Both runs ask for the same shares of their DAG, 5 % and 50 %: 50 and 500 of 1000 nodes, or
    // 10000 and 100000 of 200000.
    const Sizes descendants = smoke ? Sizes{50, 500} : Sizes{10000, 100000};
    for (const std::size_t wanted : descendants) {
        list.push_back(ChangeCase{"H4", ChangeKind::CutoffAnswersZero, cutoffDag, wanted});
    }
    for (const std::size_t wanted : descendants) {
        list.push_back(ChangeCase{"H5", ChangeKind::CutoffChildrenZero, cutoffDag, wanted});
    }
    // The explicit std::size_t gives the whole conditional that type; two plain int arms would be
    // a narrowing conversion inside the braces.
    list.push_back(ChangeCase{"H6", ChangeKind::WideFanOut, smoke ? std::size_t{200} : 20000});
    return list;
}

// Cases run one after another, and their rows are sorted by kind into three vectors. A failed case
// is counted once, its row is kept, and the remaining cases still run.
std::size_t runChangeCases(const std::vector<ChangeCase>& cases, const ChangeOptions& options) {
    std::vector<IncrementalRow> incremental;
    std::vector<CutoffRow> cutoff;
    std::vector<HandRow> hand;
    std::size_t failures = 0;
    for (const ChangeCase& change : cases) {
        // Every kind except Incremental and Cutoff is measured against the hand-written host, so a
        // new ChangeKind lands here unless it gets a branch of its own.
        if (change.kind != ChangeKind::Incremental && change.kind != ChangeKind::Cutoff) {
            hand.push_back(measureHand(change, options));
            // This reference lasts only until the next push_back into hand, which may move the
            // rows; it is used within this iteration alone.
            const HandRow& row = hand.back();
            const std::string title = row.id + " " + kHandTitle;
            if (row.failed()) {
                reportFailure(title.c_str(), row.nodes, row.failure);
                ++failures;
            }
            // Without ratios, 0 is passed on, so median() is not called on an empty list.
            std::fprintf(stderr,
                         "%-58s %9zu nodes, %zu updated: depgraph %s us, hand-written %s us, "
                         "%s%s\n",
                         title.c_str(), row.nodes, row.updatedNodes,
                         microseconds(row.seconds[0]).c_str(),
                         microseconds(row.seconds[1]).c_str(),
                         factor(row.ratios.empty() ? 0 : median(row.ratios)).c_str(),
                         row.failed() ? "  CHECK FAILED" : "");
        } else if (change.kind == ChangeKind::Incremental) {
            incremental.push_back(measureIncremental(change.size, options));
            const IncrementalRow& row = incremental.back();
            if (row.failed()) {
                reportFailure(kIncrementalTitle, row.nodes, "depgraph: " + row.failure);
                ++failures;
            }
            // The factor is full time over incremental time: 50 ms against 2 ms gives 25, and
            // above 1 incremental refresh is the faster. A failed row passes 0 instead of dividing
            // its times.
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
                reportFailure(kCutoffTitle, row.nodes, "depgraph: " + row.failure);
                ++failures;
            }
            std::fprintf(
                stderr, "%-58s %9zu nodes: on %s ms, off %s ms, %.3f%s\n", kCutoffTitle, row.nodes,
                milliseconds(row.onSeconds).c_str(), milliseconds(row.offSeconds).c_str(),
                row.ratios.empty() ? 0 : median(row.ratios), row.failed() ? "  CHECK FAILED" : "");
        }
    }
    // Tables wait until every case has run, and come out in this fixed order whatever the order of
    // cases. A kind whose cases were all filtered out prints nothing.
    if (!incremental.empty()) {
        printIncremental(incremental, options);
    }
    if (!cutoff.empty()) {
        printCutoff(cutoff, options);
    }
    if (!hand.empty()) {
        printHand(hand, options);
    }
    return failures;
}

}  // namespace bench
