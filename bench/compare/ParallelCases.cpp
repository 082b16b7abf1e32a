// The parallel cases: which run, their bounds and their tables.
#include "compare/ParallelCases.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "compare/BusyWork.h"
#include "compare/Format.h"
#include "compare/ParallelContender.h"
#include "compare/ParallelPoint.h"
#include "compare/Scenario.h"

namespace bench {

namespace {

constexpr double kBoundTarget = 1.15;   // P1: the pass over its bound, at most
constexpr double kPerNodeTarget = 2.0;  // P2: depgraph's cost per node over flow_graph's
// Thread count of P1 in a full run and the higher of P2's two. printPerNode gives its verdict only
// at a point with this count, so changing it moves both what is measured and what is judged.
constexpr unsigned kTargetThreads = 8;

struct CaseResult {
    // Points into the vector passed to runParallelCases, so a result must not outlive that vector.
    const ParallelCase* parallelCase = nullptr;
    std::size_t nodes = 0;
    std::size_t edges = 0;
    std::size_t chain = 0;  // nodes of the longest chain
    double update = 0;      // seconds one busy update takes, calibrated
    std::vector<Point> points;

    // One failed contender at one point is enough. A contender that is not built in has an empty
    // failure text and does not count, while one that threw while being built does.
    bool failed() const {
        for (const Point& point : points) {
            for (const PointRuns& runs : point.of) {
                if (runs.failed()) {
                    return true;
                }
            }
        }
        return false;
    }
    // No pass on `threads` threads can be shorter: the updates shared out
    // evenly, or the longest chain of them one after another.
    double bound(unsigned threads) const {
        // With 10000 nodes of 100 us and a longest chain of 30, 8 threads give max(125 ms, 3 ms) =
        // 125 ms; a chain of 2000 would give 200 ms at 8 threads or more. Empty updates have an
        // update time of 0 and so a bound of 0, which overCell answers with a dash.
        return std::max(static_cast<double>(nodes) * update / threads,
                        static_cast<double>(chain) * update);
    }
};

// hardware_concurrency may return 0 when the count cannot be told; the floor of 1 keeps a zero out
// of the thread counts that parallelCases builds from this.
unsigned allCores() { return std::max(1U, std::thread::hardware_concurrency()); }

// Takes the busy time asked for, not the calibrated one, so the label is the same on every
// machine.
std::string workLabel(std::chrono::nanoseconds work) {
    return work.count() == 0
               ? std::string("empty updates")
               : "every update busy " + microseconds(std::chrono::duration<double>(work).count()) +
                     " us";
}

// A contender's median time, or why there is none.
std::string timeCell(const PointRuns& runs) {
    // Must come before the median is read: an absent contender has no failure either, and its
    // median of 0 would pass for a time.
    if (!runs.present) {
        return "-";
    }
    // A contender that failed late may still have a median from its earlier passes; the failure
    // hides it.
    return runs.failed() ? "CHECK FAILED" : milliseconds(runs.median);
}

// Guards every ratio and range below. It promises at least one timed pass, so that the median is a
// real one and minmax_element has something to point at.
bool usable(const PointRuns& runs) {
    return runs.present && !runs.failed() && !runs.seconds.empty();
}

// "1.04x (1.02-1.07)": the median over `base` and the range of the passes.
std::string overCell(const PointRuns& runs, double base) {
    // The base is 0 when it is the bound of a case with empty updates.
    if (!usable(runs) || base <= 0) {
        return "-";
    }
    // Both iterators can be dereferenced because usable() has ruled out an empty vector.
    const auto [low, high] = std::minmax_element(runs.seconds.begin(), runs.seconds.end());
    char text[64];
    // Passes of 127.5, 130 and 133.75 ms over a base of 125 ms give a median of 1.04 and a range
    // of 1.02 to 1.07.
    std::snprintf(text, sizeof text, "%s (%.2f-%.2f)", factor(runs.median / base).c_str(),
                  *low / base, *high / base);
    return text;
}

// A count of 0 means that nothing was recorded, as with mostAtOnce where updates keep no time, so
// it is shown as a dash and not as a measurement.
std::string countCell(const PointRuns& runs, std::size_t value) {
    return usable(runs) && value != 0 ? std::to_string(value) : std::string("-");
}

// The median pass over the median reference of the same point.
std::string overReference(const PointRuns& runs, const Point& point) {
    // The reference is timed for busy updates only; otherwise its median stays 0 and there is
    // nothing to divide by.
    if (!usable(runs) || point.unorderedMedian <= 0) {
        return "-";
    }
    return factor(runs.median / point.unorderedMedian);
}

// Goes to stderr, apart from the tables on stdout. The name is still empty when a contender threw
// while being built, hence the question mark.
void reportFailures(const ParallelCase& parallelCase, const Point& point, std::size_t nodes) {
    for (const PointRuns& runs : point.of) {
        if (runs.failed()) {
            std::fprintf(stderr,
                         "depgraph_compare: CHECK FAILED in %s (%zu nodes, %u threads), %s: %s\n",
                         parallelCase.id.c_str(), nodes, point.threads,
                         runs.name.empty() ? "?" : runs.name.c_str(), runs.failure.c_str());
        }
    }
}

// Builds the graph and calibrates the update once per case, so every thread count is measured on
// the same DAG and held against the same update time.
CaseResult measureCase(const ParallelCase& parallelCase, const ParallelOptions& options) {
    CaseResult result;
    result.parallelCase = &parallelCase;
    const BenchGraph graph = buildScenarioGraph(GraphShape::RandomDag, parallelCase.nodes);
    result.nodes = graph.nodeCount();
    result.edges = graph.edgeCount();
    result.chain = longestChain(graph);
    // Empty updates have nothing to calibrate; their 0 makes the bound 0 too.
    result.update = parallelCase.work.count() == 0 ? 0 : calibrateBusyUpdate(parallelCase.work);
    PointOptions pointOptions;
    pointOptions.rounds = options.rounds;
    pointOptions.smoke = options.smoke;
    for (const unsigned threads : parallelCase.threads) {
        result.points.push_back(measurePoint(graph, parallelCase.work, threads, pointOptions));
        // The reference holds only until the next push_back, which may move the points, so it is
        // not kept beyond this turn of the loop.
        const Point& point = result.points.back();
        reportFailures(parallelCase, point, result.nodes);
        // The progress line names both sides even without oneTBB: an absent contender has no name
        // of its own, so a fixed one stands in and its time is a dash.
        std::fprintf(
            stderr, "%-3s %-54s %9zu nodes, %2u threads: %s %s ms, %s %s ms\n", parallelCase.id.c_str(),
            workLabel(parallelCase.work).c_str(), result.nodes, threads,
            point.of[kDepgraphSide].name.c_str(), timeCell(point.of[kDepgraphSide]).c_str(),
            point.of[kTbbSide].present ? point.of[kTbbSide].name.c_str() : "tbb flow_graph",
            timeCell(point.of[kTbbSide]).c_str());
    }
    return result;
}

void printSerialNote() {
    if (!tbbFlowGraphBuiltIn()) {
        std::printf(
            "- oneTBB was not found when the bench was configured: the flow_graph contender "
            "is left out (Debian's libtbb-dev; scripts/bench.sh installs it when run as "
            "root).\n");
    }
}

// Fits only cases with busy updates, since the reference row it explains is not measured for empty
// ones.
void printReferenceLine() {
    std::printf(
        "- The reference row is what the machine gives now: the same busy updates shared "
        "out by as many plain threads with no order to keep. A pass can hardly beat it; where "
        "other load leaves fewer cores free, it sits well above the bound, and so does "
        "every contender.\n");
}

// Spells out both terms of CaseResult::bound so that a reader can redo the sum. The terms use the
// calibrated update time; the requested one appears only in the last sentence.
void printBoundLine(const CaseResult& result, unsigned threads) {
    std::printf(
        "- Bound at %u threads: the larger of the update times over the threads (%s x %s us / "
        "%u = %s ms) and the longest chain (%zu nodes x %s us = %s ms): %s ms. One busy "
        "update of %s us takes %s us here (calibrated).\n",
        threads, withSeparators(result.nodes).c_str(), microseconds(result.update).c_str(), threads,
        milliseconds(static_cast<double>(result.nodes) * result.update / threads).c_str(),
        result.chain, microseconds(result.update).c_str(),
        milliseconds(static_cast<double>(result.chain) * result.update).c_str(),
        milliseconds(result.bound(threads)).c_str(),
        microseconds(std::chrono::duration<double>(result.parallelCase->work).count()).c_str(),
        microseconds(result.update).c_str());
}

void printAgainstBound(const CaseResult& result) {
    // Only the first point is printed, so the case must have at least one thread count, and
    // further ones would be measured but not shown here.
    const Point& point = result.points.front();
    std::printf(
        "\n**%s: random DAG of %s nodes (%s edges), %s, %u threads: the pass against its "
        "lower bound**\n\n"
        "| contender | threads it ran on | pass ms | bound ms | pass / bound (range) | pass / "
        "reference | threads used | most at once |\n"
        "|---|---:|---:|---:|---:|---:|---:|---:|\n",
        result.parallelCase->id.c_str(), withSeparators(result.nodes).c_str(),
        withSeparators(result.edges).c_str(), workLabel(result.parallelCase->work).c_str(), point.threads);
    const double bound = result.bound(point.threads);
    for (const PointRuns& runs : point.of) {
        // A contender that is not built in gets no row, whereas a failed one keeps its row, with
        // CHECK FAILED as its time and dashes for its ratios and counts.
        if (!runs.present) {
            continue;
        }
        // The thread column is the contender's own limit, which is 1 when it runs its pass on the
        // calling thread, even if the point asked for more. The bound is still that of the count
        // asked for.
        std::printf("| %s | %u | %s | %s | %s | %s | %s | %s |\n", runs.name.c_str(), runs.threads,
                    timeCell(runs).c_str(), milliseconds(bound).c_str(),
                    overCell(runs, bound).c_str(), overReference(runs, point).c_str(),
                    countCell(runs, runs.threadsUsed).c_str(),
                    countCell(runs, runs.mostAtOnce).c_str());
    }
    if (!point.unordered.empty()) {
        std::printf(
            "| reference: plain threads, the updates in no order | %u | %s | %s | %s | | | |\n",
            point.threads, milliseconds(point.unorderedMedian).c_str(), milliseconds(bound).c_str(),
            factor(point.unorderedMedian / bound).c_str());
    }
    std::printf("\n");
    printBoundLine(result, point.threads);
    printReferenceLine();
    const PointRuns& depgraph = point.of[kDepgraphSide];
    if (usable(depgraph)) {
        // The verdict compares the unrounded ratio: 1.151 is not met, even if the printed factor
        // is rounded to the target. Without a usable median there is no verdict.
        const double over = depgraph.median / bound;
        std::printf("- %s target: depgraph's pass at most %.2fx its bound: %s, %s\n",
                    result.parallelCase->id.c_str(), kBoundTarget, factor(over).c_str(),
                    over <= kBoundTarget ? "met" : "**not met**");
    }
    printSerialNote();
}

void printPerNode(const CaseResult& result) {
    std::printf(
        "\n**%s: random DAG of %s nodes (%s edges), %s: the pass's cost per node, depgraph "
        "against tbb flow_graph with the same threads**\n\n"
        "| threads | depgraph ms | depgraph ns/node | tbb flow_graph ms | tbb ns/node | "
        "depgraph / tbb (range) | threads used, depgraph / tbb |\n"
        "|---:|---:|---:|---:|---:|---:|---:|\n",
        result.parallelCase->id.c_str(), withSeparators(result.nodes).c_str(),
        withSeparators(result.edges).c_str(), workLabel(result.parallelCase->work).c_str());
    const double nodes = static_cast<double>(result.nodes);
    // Wall time of the pass shared over the nodes, not processor time summed over threads: 20 ms
    // for 100000 nodes is 200 ns per node at any thread count.
    const auto perNode = [&](const PointRuns& runs) -> std::string {
        if (!usable(runs)) {
            return "-";
        }
        char text[32];
        std::snprintf(text, sizeof text, "%.0f", runs.median * 1e9 / nodes);
        return text;
    };
    // Verdicts are held back until the table has ended, because a line of text between two rows
    // would break it.
    std::vector<std::string> targetLines;
    for (const Point& point : result.points) {
        const PointRuns& depgraph = point.of[kDepgraphSide];
        const PointRuns& tbb = point.of[kTbbSide];
        std::string ratio = "-";
        if (usable(depgraph) && usable(tbb)) {
            // Per round: the two passes next to each other in time.
            std::vector<double> rounds;
            // Entry i of each side is paired. Where a long warm-up pass was counted, entry 0 is
            // that pass and not one from the first round.
            for (std::size_t i = 0; i < std::min(depgraph.seconds.size(), tbb.seconds.size());
                 ++i) {
                rounds.push_back(depgraph.seconds[i] / tbb.seconds[i]);
            }
            const auto [low, high] = std::minmax_element(rounds.begin(), rounds.end());
            // The median of the ratios, not the ratio of the medians: 10, 12, 14 ms against 10, 6,
            // 7 ms gives ratios 1, 2, 2 and so 2, where the medians alone would give 12 / 7 =
            // 1.71. The bench:: is needed because the variable being declared already hides the
            // function's name.
            const double median = bench::median(rounds);
            char text[64];
            std::snprintf(text, sizeof text, "%s (%.2f-%.2f)", factor(median).c_str(), *low, *high);
            ratio = text;
            // The one-thread point gets no verdict, and neither does a smoke run, whose only count
            // is 2.
            if (point.threads == kTargetThreads) {
                char line[160];
                std::snprintf(line, sizeof line,
                              "- %s target at %u threads: depgraph's cost per node at most "
                              "%.1fx flow_graph's: %s, %s\n",
                              result.parallelCase->id.c_str(), point.threads, kPerNodeTarget,
                              factor(median).c_str(),
                              median <= kPerNodeTarget ? "met" : "**not met**");
                targetLines.push_back(line);
            }
        }
        std::printf("| %u | %s | %s | %s | %s | %s | %s / %s |\n", point.threads,
                    timeCell(depgraph).c_str(), perNode(depgraph).c_str(), timeCell(tbb).c_str(),
                    perNode(tbb).c_str(), ratio.c_str(),
                    countCell(depgraph, depgraph.threadsUsed).c_str(),
                    countCell(tbb, tbb.threadsUsed).c_str());
    }
    std::printf("\n");
    for (const std::string& line : targetLines) {
        std::printf("%s", line.c_str());
    }
    printSerialNote();
}

void printScaling(const CaseResult& result) {
    std::printf(
        "\n**%s: scaling, random DAG of %s nodes (%s edges), %s, on 1 thread to all %u "
        "cores**\n\n"
        "| threads | bound ms | depgraph ms | depgraph speed-up | depgraph / bound (range) | "
        "tbb flow_graph ms | tbb speed-up | tbb / bound (range) | most at once, depgraph / "
        "tbb | reference ms | reference / bound | depgraph / reference | tbb / reference |\n"
        "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n",
        result.parallelCase->id.c_str(), withSeparators(result.nodes).c_str(),
        withSeparators(result.edges).c_str(), workLabel(result.parallelCase->work).c_str(), allCores());
    // Speed-ups are against each contender's own pass on one thread.
    const Point* one = nullptr;
    // Stays null when the case has no one-thread point; the speed-up columns then show dashes.
    for (const Point& point : result.points) {
        if (point.threads == 1) {
            one = &point;
        }
    }
    // k picks the contender's own baseline from the one-thread point: 1000 ms on one thread and
    // 130 ms on eight is a speed-up of 7.69. A baseline that failed leaves the whole column as
    // dashes.
    const auto speedUp = [&](const PointRuns& runs, std::size_t k) -> std::string {
        if (one == nullptr || !usable(runs) || !usable(one->of[k])) {
            return "-";
        }
        return factor(one->of[k].median / runs.median);
    };
    for (const Point& point : result.points) {
        const double bound = result.bound(point.threads);
        const PointRuns& depgraph = point.of[kDepgraphSide];
        const PointRuns& tbb = point.of[kTbbSide];
        // The bound and reference columns are printed without a check for 0, so this table is
        // meant for busy updates, where both are measured.
        std::printf("| %u | %s | %s | %s | %s | %s | %s | %s | %s / %s | %s | %s | %s | %s |\n",
                    point.threads, milliseconds(bound).c_str(), timeCell(depgraph).c_str(),
                    speedUp(depgraph, kDepgraphSide).c_str(), overCell(depgraph, bound).c_str(),
                    timeCell(tbb).c_str(), speedUp(tbb, kTbbSide).c_str(),
                    overCell(tbb, bound).c_str(), countCell(depgraph, depgraph.mostAtOnce).c_str(),
                    countCell(tbb, tbb.mostAtOnce).c_str(),
                    milliseconds(point.unorderedMedian).c_str(),
                    factor(point.unorderedMedian / bound).c_str(),
                    overReference(depgraph, point).c_str(), overReference(tbb, point).c_str());
    }
    std::printf(
        "\n- Longest chain: %zu nodes; one busy update of %s us takes %s us here "
        "(calibrated); the bound at each count is the larger of the update times "
        "over the threads and the longest chain of them.\n",
        result.chain,
        microseconds(std::chrono::duration<double>(result.parallelCase->work).count()).c_str(),
        microseconds(result.update).c_str());
    printReferenceLine();
    printSerialNote();
}

}  // namespace

// Sizes, busy times and counts are fixed here; measureCase and the printers take them from the
// case.
std::vector<ParallelCase> parallelCases(bool smoke) {
    const unsigned cores = allCores();
    std::vector<unsigned> scaling =
        smoke ? std::vector<unsigned>{1, 2} : std::vector<unsigned>{1, 2, 4, 8};
    // On 6 cores the list becomes 1, 2, 4, 6, 8, which is why it is sorted after the push; on 8
    // cores it stays as it is. With fewer than 8 cores the larger counts are kept and run more
    // threads than cores.
    if (!smoke && std::find(scaling.begin(), scaling.end(), cores) == scaling.end()) {
        scaling.push_back(cores);
        std::sort(scaling.begin(), scaling.end());
    }
    const unsigned threads = smoke ? 2 : kTargetThreads;
    const std::chrono::microseconds busy(smoke ? 20 : 100);
    const std::size_t busyNodes = smoke ? 300 : 10000;
    std::vector<ParallelCase> list;
    // P1 and P3 share node count and busy time, so their tables describe the same load.
    list.push_back(ParallelCase{"P1", ParallelKind::AgainstBound, busyNodes, busy, {threads}});
    // A work of zero is what marks updates as empty: it turns off the calibration, the reference
    // and the bound.
    list.push_back(
        ParallelCase{"P2", ParallelKind::EmptyPerNode,
                     smoke ? std::size_t{2000} : std::size_t{100000}, std::chrono::nanoseconds(0),
                     smoke ? std::vector<unsigned>{2} : std::vector<unsigned>{1, kTargetThreads}});
    list.push_back(ParallelCase{"P3", ParallelKind::Scaling, busyNodes, busy, scaling});
    return list;
}

std::size_t runParallelCases(const std::vector<ParallelCase>& cases,
                             const ParallelOptions& options) {
    // Counts cases, not contenders or points: a case in which both sides fail at three counts adds
    // 1.
    std::size_t failures = 0;
    for (const ParallelCase& parallelCase : cases) {
        const CaseResult result = measureCase(parallelCase, options);
        failures += result.failed() ? 1 : 0;
        switch (parallelCase.kind) {
            case ParallelKind::AgainstBound:
                printAgainstBound(result);
                break;
            case ParallelKind::EmptyPerNode:
                printPerNode(result);
                break;
            case ParallelKind::Scaling:
                printScaling(result);
                break;
        }
        // Pushes the finished table out before the next case starts, which may run for long.
        std::fflush(stdout);
    }
    if (!cases.empty() && !options.smoke) {
        // The 0.5 s in this text repeats kWarmupCountsFrom of ParallelPoint.cpp by hand; the two
        // must be changed together.
        std::printf(
            "- P times: medians of %zu passes per contender and point, the two taking turns "
            "(a warm-up pass of at least 0.5 s counts as the first); every pass checked.\n",
            options.rounds);
    }
    return failures;
}

}  // namespace bench
