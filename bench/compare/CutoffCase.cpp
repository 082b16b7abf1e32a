// C1: the change cutoff down a chain, on against off.
#include "compare/CutoffCase.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>

#include "compare/Format.h"
#include "compare/Scenario.h"
#include "compare/SettledGraph.h"

namespace bench {

// Two managers are settled on one shared graph and host, then given the same change to the chain's
// top node in alternating rounds, with the cutoff on in manager 0 and off in manager 1. Each run
// is timed first and then checked against the host's counters, so a wrong result ends the
// measurement instead of becoming a figure. Failures, including exceptions thrown from settling
// onwards, come back as text in row.failure. Outside smoke mode options.reps must be at least 1,
// because the medians need a sample.
CutoffRow measureCutoff(std::size_t descendants, const ChangeOptions& options) {
    // The extra node is the reported one: 1,000 descendants make a chain of 1,001 nodes.
    SettledGraph graph(buildScenarioGraph(GraphShape::Chain, descendants + 1));
    const std::size_t n = graph.nodeCount();
    constexpr std::size_t top = 0;  // the reported node; the chain hangs below it
    graph.host().setUnchanged(top, true);
    CutoffRow row;
    row.nodes = n;
    row.descendants = descendants;
    // These masks are indexed by graph position and tell checkChanges() which nodes to expect:
    // onlyTop for the parents asked in both modes and for the updates with the cutoff on,
    // everyNode for the updates with it off.
    const std::vector<std::uint8_t> everyNode(n, 1);
    std::vector<std::uint8_t> onlyTop(n, 0);
    onlyTop[top] = 1;
    const char* const mode[2] = {"cutoff on", "cutoff off"};

    try {
        std::unique_ptr<DependencyManager> managers[2];  // cutoff on, cutoff off
        for (std::size_t k = 0; k < 2; ++k) {
            managers[k] = graph.settle(false, row.failure);
            if (managers[k] == nullptr) {
                row.failure = std::string(mode[k]) + ": " + row.failure;
                return row;
            }
            // The switches come after settle() because settling is done in full mode; from here on
            // the two managers differ only in the cutoff.
            managers[k]->setIncrementalRefresh(true);
            managers[k]->setChangeCutoff(k == 0);
        }
        std::size_t calls[2] = {0, 0};
        // One checked run of `count` changes in manager k.
        const auto run = [&](std::size_t k, std::size_t count, double& seconds) {
            seconds = graph.timeChanges(*managers[k], top, count);
            row.failure = graph.checkChanges(count, onlyTop, k == 0 ? onlyTop : everyNode, mode[k]);
            if (row.failure.empty() && !managers[k]->getPending().empty()) {
                row.failure = std::string(mode[k]) + ": " +
                              std::to_string(managers[k]->getPending().size()) +
                              " node(s) still pending after the change";
            }
            // The top node is left out, so only descendants are counted, and the sum is brought
            // back to one change. With 1,000 descendants and 8 changes, cutoff off gives 8,000 / 8
            // = 1,000 and cutoff on gives 0.
            std::size_t called = 0;
            for (std::size_t t = top + 1; t < n; ++t) {
                called += graph.host().object(t).updates;
            }
            calls[k] = called / count;
            return row.failure.empty();
        };

        // One untabulated run per manager sizes the batch, and the larger need wins so that both
        // repeat equally often: if one needs 50 changes to fill a sample and the other 2, both run
        // 50.
        std::size_t batch = 1;
        if (!options.smoke) {
            for (std::size_t k = 0; k < 2; ++k) {
                double each = 0;
                if (!run(k, 1, each)) {
                    return row;
                }
                batch = std::max(batch, changesPerSample(each, options.minSampleSeconds));
            }
        }
        std::vector<double> times[2];
        const std::size_t rounds = options.smoke ? 1 : options.reps;
        for (std::size_t round = 0; round < rounds; ++round) {
            for (std::size_t turn = 0; turn < 2; ++turn) {
                // Round 0 runs manager 0 then 1, round 1 runs 1 then 0, so neither always goes
                // first. Samples are stored by manager, not by turn, which keeps times[0][round]
                // and times[1][round] a pair for the ratio below.
                const std::size_t k = (round + turn) % 2;
                double seconds = 0;
                if (!run(k, batch, seconds)) {
                    return row;
                }
                times[k].push_back(seconds);
            }
            row.ratios.push_back(times[0][round] / times[1][round]);
        }
        // The end state is checked once per manager after the last timed run. The medians are
        // filled in only when it holds, so a failed row keeps zero times.
        for (std::size_t k = 0; k < 2; ++k) {
            if (std::string wrong = graph.checkUpToDate(*managers[k]); !wrong.empty()) {
                row.failure = std::string(mode[k]) + ": " + wrong;
                return row;
            }
        }
        row.onSeconds = median(times[0]);
        row.offSeconds = median(times[1]);
        row.onCalls = calls[0];
        row.offCalls = calls[1];
    } catch (const std::exception& error) {
        row.failure = std::string("threw: ") + error.what();
    }
    return row;
}

void printCutoff(const std::vector<CutoffRow>& rows, const ChangeOptions& options) {
    std::printf(
        "\n**C1: chain below a node whose object answers 0, that node modified, incremental "
        "refresh, change cutoff on against off (depgraph alone)**\n\n"
        "| nodes | descendants | cutoff on ms | cutoff off ms | on / off | range | descendants "
        "called, on | descendants called, off |\n"
        "|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const CutoffRow& row : rows) {
        std::printf("| %s | %s | ", withSeparators(row.nodes).c_str(),
                    withSeparators(row.descendants).c_str());
        // The failure text takes one cell and five blanks follow, which fills the six columns left
        // after the two sizes.
        if (row.failed()) {
            std::printf("CHECK FAILED | | | | | |\n");
            continue;
        }
        const auto [low, high] = std::minmax_element(row.ratios.begin(), row.ratios.end());
        char ratios[96];
        std::snprintf(ratios, sizeof ratios, "%.3f | %.3f-%.3f", median(row.ratios), *low, *high);
        std::printf("%s | %s | %s | %s | %s |\n", milliseconds(row.onSeconds).c_str(),
                    milliseconds(row.offSeconds).c_str(), ratios,
                    withSeparators(row.onCalls).c_str(), withSeparators(row.offCalls).c_str());
    }
    std::printf("\n");
    // The target lines need a second pass, since text between rows would break the table. The
    // target is only printed beside the figure; nothing here compares them.
    for (const CutoffRow& row : rows) {
        if (!row.failed()) {
            std::printf(
                "- C1 at %s descendants: cutoff on / off %.3f (target: below 0.333, no "
                "descendant's object called with the cutoff on)\n",
                withSeparators(row.descendants).c_str(), median(row.ratios));
        }
    }
    if (!options.smoke) {
        std::printf(
            "- C1 times: medians of %zu rounds per manager, the two managers taking turns; a "
            "change is repeated back to back to last at least %.0f ms (the same count in "
            "both), the mean taken. The ratio is the median of the rounds' ratios.\n",
            options.reps, options.minSampleSeconds * 1000);
    }
}

}  // namespace bench
