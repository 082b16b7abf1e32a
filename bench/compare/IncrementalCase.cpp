// I1: one leaf-side change, full refresh against incremental refresh.
#include "compare/IncrementalCase.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>

#include "compare/Format.h"
#include "compare/Scenario.h"
#include "compare/SettledGraph.h"

namespace bench {

namespace {

// A full-mode run at least this long (unbatched) counts as the first
// round's: at that size nothing stays in the caches from one run to the next.
constexpr double kWarmupCountsFrom = 0.5;

}  // namespace

// One manager goes through all the modes in a fixed order: full samples, the first incremental
// change, then rounds of one cold change and one warm batch. Every run is checked before its time
// is kept, and the first failure returns the row with the text in row.failure and the medians
// still zero. Outside smoke mode options.reps must be at least 1, because the medians need a
// sample.
IncrementalRow measureIncremental(std::size_t nodes, const ChangeOptions& options) {
    SettledGraph graph(buildScenarioGraph(GraphShape::RandomDag, nodes));
    const std::size_t n = graph.nodeCount();
    IncrementalRow row;
    row.nodes = n;
    row.edges = graph.graph().edgeCount();
    const std::size_t changed = leafSideNode(graph.graph());
    row.node = graph.host().info(changed).name() + " (index " + std::to_string(changed) + ")";
    // The mask includes the changed node itself, so the count below is 1 plus its descendants. It
    // is the expected set of updates in both modes; only the set of nodes asked for parents
    // differs.
    const std::vector<std::uint8_t> updated = graph.withDescendants(changed);
    row.updatedNodes = static_cast<std::size_t>(std::count(updated.begin(), updated.end(), 1));
    const std::vector<std::uint8_t> everyNode(n, 1);
    std::vector<std::uint8_t> onlyChanged(n, 0);
    onlyChanged[changed] = 1;

    try {
        std::unique_ptr<DependencyManager> manager = graph.settle(true, row.failure);
        if (manager == nullptr) {
            return row;
        }
        // One checked run of `count` changes in one mode.
        const auto run = [&](bool incremental, std::size_t count, double& seconds) {
            // The mode is set before timeChanges() is called, so the switch itself stays out of
            // the measured time. Work the manager puts off until the next refresh still falls into
            // it.
            manager->setIncrementalRefresh(incremental);
            seconds = graph.timeChanges(*manager, changed, count);
            row.failure = graph.checkChanges(count, incremental ? onlyChanged : everyNode, updated,
                                             incremental ? "incremental refresh" : "full refresh");
            return row.failure.empty();
        };

        const std::size_t rounds = options.smoke ? 1 : options.reps;
        // All full samples are taken before any incremental one. Mixing them would make the
        // incremental change after each full refresh walk the store again, and that cost would end
        // up in the incremental median.
        std::vector<double> full;
        std::size_t fullBatch = 1;
        if (!options.smoke) {
            double each = 0;
            if (!run(false, 1, each)) {
                return row;
            }
            fullBatch = changesPerSample(each, options.minSampleSeconds);
            // The sizing run is kept only if it was a single change of at least half a second.
            // With 5 rounds and a run of 0.8 s, four more follow; with a run of 0.01 s it is
            // dropped and all five are measured in batches.
            if (fullBatch == 1 && each >= kWarmupCountsFrom) {
                full.push_back(each);
            }
        }
        while (full.size() < rounds) {
            double seconds = 0;
            if (!run(false, fullBatch, seconds)) {
                return row;
            }
            full.push_back(seconds);
        }

        // This time goes to its own field and stays out of the incremental samples, because it
        // includes the one-time walk that follows full refreshes.
        if (!run(true, 1, row.firstSeconds)) {
            return row;
        }
        std::vector<double> incremental;
        std::vector<double> backToBack;
        std::size_t backToBackBatch = 0;
        for (std::size_t round = 0; round < rounds; ++round) {
            double seconds = 0;
            // The flush precedes a single change on purpose: in a batch only the first change
            // would meet cold caches, and the mean would hide it.
            if (!options.smoke) {
                evictCaches();
            }
            if (!run(true, 1, seconds)) {
                return row;
            }
            incremental.push_back(seconds);
            // Zero means not sized yet. The batch is set from the first round's single change and
            // then kept, so every back-to-back sample averages the same number of changes.
            if (backToBackBatch == 0) {
                backToBackBatch = changesPerSample(seconds, options.minSampleSeconds);
            }
            if (!run(true, backToBackBatch, seconds)) {
                return row;
            }
            backToBack.push_back(seconds);
        }
        // On success this leaves the failure text empty, and only then are the medians filled in.
        row.failure = graph.checkUpToDate(*manager);
        if (row.failed()) {
            return row;
        }
        row.fullSeconds = median(full);
        row.incrementalSeconds = median(incremental);
        row.backToBackSeconds = median(backToBack);
    } catch (const std::exception& error) {
        row.failure = std::string("threw: ") + error.what();
    }
    return row;
}

void printIncremental(const std::vector<IncrementalRow>& rows, const ChangeOptions& options) {
    std::printf(
        "\n**I1: random DAG as in S1, one leaf-side node modified, full refresh against "
        "incremental refresh (depgraph alone)**\n\n"
        "| nodes | edges | node changed | nodes updated | full ms | first incremental ms | "
        "incremental ms | incremental ms, back to back | full / incremental | "
        "full / back to back |\n"
        "|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const IncrementalRow& row : rows) {
        std::printf("| %s | %s | %s | %zu | ", withSeparators(row.nodes).c_str(),
                    withSeparators(row.edges).c_str(), row.node.c_str(), row.updatedNodes);
        // Four cells are already printed, so the failure text and five blanks complete the ten
        // columns.
        if (row.failed()) {
            std::printf("CHECK FAILED | | | | | |\n");
            continue;
        }
        std::printf("%s | %s | %s | %s | %s | %s |\n", milliseconds(row.fullSeconds).c_str(),
                    milliseconds(row.firstSeconds).c_str(),
                    milliseconds(row.incrementalSeconds).c_str(),
                    milliseconds(row.backToBackSeconds).c_str(),
                    factor(row.fullSeconds / row.incrementalSeconds).c_str(),
                    factor(row.fullSeconds / row.backToBackSeconds).c_str());
    }
    std::printf("\n");
    // The pointers refer into rows, which stays unchanged while they are used. Failed rows are
    // left out because their zero times would spoil the ratios. The first and last entries stand
    // for the smallest and largest size, so callers must pass rows in ascending order of nodes.
    std::vector<const IncrementalRow*> good;
    for (const IncrementalRow& row : rows) {
        if (!row.failed()) {
            good.push_back(&row);
        }
    }
    if (!good.empty()) {
        const IncrementalRow& largest = *good.back();
        std::printf(
            "- I1 full / incremental at %s nodes: %s, back to back %s (target at 10^6 nodes: "
            "at least 1000x)\n",
            withSeparators(largest.nodes).c_str(),
            factor(largest.fullSeconds / largest.incrementalSeconds).c_str(),
            factor(largest.fullSeconds / largest.backToBackSeconds).c_str());
    }
    // Growth needs two sizes that passed. An incremental time going from 0.02 ms to 0.05 ms prints
    // as 2.50x, and as above the target is quoted, not enforced.
    if (good.size() >= 2) {
        const IncrementalRow& smallest = *good.front();
        const IncrementalRow& largest = *good.back();
        std::printf(
            "- I1 growth of the incremental time from %s to %s nodes: %s, back to back %s "
            "(target from 10^4 to 10^6: at most 3x)\n",
            withSeparators(smallest.nodes).c_str(), withSeparators(largest.nodes).c_str(),
            factor(largest.incrementalSeconds / smallest.incrementalSeconds).c_str(),
            factor(largest.backToBackSeconds / smallest.backToBackSeconds).c_str());
    }
    // Smoke runs take one round without flushing or full-mode batching, so this description would
    // not fit them and is left out.
    if (!options.smoke) {
        std::printf(
            "- I1 times: medians of %zu rounds on one settled manager per size. full: the "
            "change in full mode (repeated back to back to last at least %.0f ms, the mean "
            "taken); first incremental: the first change after switching incremental refresh "
            "on, once; incremental: the change once, after the caches were flushed; back to "
            "back: the change repeated for at least %.0f ms, the mean taken. The ratios are "
            "of the medians.\n",
            options.reps, options.minSampleSeconds * 1000, options.minSampleSeconds * 1000);
    }
}

}  // namespace bench
