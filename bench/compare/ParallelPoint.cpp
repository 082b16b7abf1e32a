// One point of the parallel cases, measured and checked.
#include "compare/ParallelPoint.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "compare/BusyHost.h"
#include "compare/BusyWork.h"
#include "compare/Format.h"
#include "compare/ParallelContender.h"
#include "compare/PassRecord.h"

namespace bench {

namespace {

// In seconds, as pass() returns them.
constexpr double kWarmupCountsFrom = 0.5;

// One checked pass of `contender` into `runs`; false when it failed.
bool runPass(ParallelContender& contender, PassRecord& record, PointRuns& runs, bool timed) {
    // A throw becomes a failure of this contender alone, so the other one and the later cases
    // still run.
    try {
        record.reset();
        const double seconds = contender.pass();
        runs.failure = record.check(contender.threads());
        // The contender's own answers are asked for only when the record holds up, so the first
        // fault found is the one reported.
        if (runs.failure.empty()) {
            runs.failure = contender.checkAnswers();
        }
        runs.threadsUsed = record.threadsUsed();
        runs.mostAtOnce = record.mostAtOnce();
        // A pass that failed a check never adds a time; a short warm-up is checked but not kept.
        if (runs.failure.empty() && (timed || seconds >= kWarmupCountsFrom)) {
            runs.seconds.push_back(seconds);
        }
    } catch (const std::exception& error) {
        runs.failure = std::string("threw: ") + error.what();
    }
    return runs.failure.empty();
}

}  // namespace

Point measurePoint(const BenchGraph& graph, std::chrono::nanoseconds work, unsigned threads,
                   const PointOptions& options) {
    Point point;
    point.threads = threads;
    // Both contenders write into this one record, so their passes must not overlap, and each
    // starts with a reset. Record and host are declared before the contenders so that they are
    // destroyed after them.
    PassRecord record(graph);
    BusyHost host(graph, record);
    host.setWork(work);

    std::unique_ptr<ParallelContender> contenders[2];
    for (std::size_t k = 0; k < 2; ++k) {
        PointRuns& runs = point.of[k];
        try {
            contenders[k] = k == kDepgraphSide ? makeDepgraphParallel(host, threads)
                                               : makeTbbFlowGraph(graph, record, work, threads);
        } catch (const std::exception& error) {
            // Marked present so that the failure shows in the tables and counts; the null
            // contender keeps it out of the rounds.
            runs.present = true;
            runs.failure = std::string("threw while being built: ") + error.what();
            continue;
        }
        if (contenders[k] == nullptr) {
            continue;
        }
        runs.present = true;
        runs.name = contenders[k]->name();
        runs.threads = contenders[k]->threads();
        runPass(*contenders[k], record, runs, options.smoke);
    }
    const std::size_t rounds = options.smoke ? 1 : options.rounds;
    for (std::size_t round = 0; round < rounds; ++round) {
        for (std::size_t turn = 0; turn < 2; ++turn) {
            // Round 0 runs side 0 then 1, round 1 runs 1 then 0, so neither always goes first.
            const std::size_t k = (round + turn) % 2;
            PointRuns& runs = point.of[k];
            // After a counted warm-up the size is 1, so round 0 is skipped and rounds 1 and 2
            // bring it to 3. In a smoke run the only round is skipped the same way.
            if (contenders[k] == nullptr || runs.failed() || runs.seconds.size() > round) {
                continue;
            }
            runPass(*contenders[k], record, runs, true);
        }
        if (work.count() != 0) {
            point.unordered.push_back(unorderedBusyWork(graph.nodeCount(), work, threads));
        }
    }
    if (!point.unordered.empty()) {
        point.unorderedMedian = median(point.unordered);
    }
    for (PointRuns& runs : point.of) {
        if (!runs.seconds.empty()) {
            runs.median = median(runs.seconds);
        }
    }
    return point;
}

std::size_t longestChain(const BenchGraph& graph) {
    // Index order is a topological order: one forward sweep.
    std::vector<std::size_t> depth(graph.nodeCount(), 1);
    std::size_t longest = 0;
    for (std::size_t t = 0; t < graph.nodeCount(); ++t) {
        for (std::size_t at = graph.offsets[t]; at < graph.offsets[t + 1]; ++at) {
            // Parents have lower indices, so their depths are final. With node 1 under 0, and node
            // 2 under 0 and 1, the depths are 1, 2, 3. An empty graph returns 0.
            depth[t] = std::max(depth[t], depth[graph.parents[at]] + 1);
        }
        longest = std::max(longest, depth[t]);
    }
    return longest;
}

}  // namespace bench
