// depgraph_compare: the library's refresh against baseline-hash, a minimal
// hand-written host of the same job, on the same graphs and host objects,
// measured in one run. Prints one Markdown table: per scenario and size, the
// median time of each contender, their ratio, and the peak bytes per node of
// each. Then the change cases (ChangeCases.h), each kind in a table of its
// own: on the library alone I1, one leaf-side change with full against
// incremental refresh, and C1, the change cutoff down a chain; and H1-H6,
// single changes in incremental mode (with and without the cutoff) against
// the hand-written incremental host. Last the parallel cases
// (ParallelCases.h): P1-P3, one update pass over a random DAG with every
// node pending, the library against oneTBB's flow_graph with the same
// threads, busy and empty updates, and the scaling over threads.
//
//   depgraph_compare [--large] [--reps N] [--min-sample-ms MS] [--only S1,I1] [--smoke]
//                    [--contender NAME] [--size N]
//
//   --large          adds the 10^6-node cases of S1, S4, S6, I1 and H1-H3, and the
//                    cost of destroying a manager of S1 10^6 against its full
//                    refresh
//   --reps N         timed runs per contender and case (default 5, for the P
//                    cases 3; the median is reported)
//   --min-sample-ms  small graphs are refreshed in batches of fresh
//                    contenders until one timed sample takes at least this
//                    long (default 20)
//   --only LIST      only the cases named (comma-separated ids: S1 to S6, I1,
//                    C1, H1 to H6, P1 to P3)
//   --size N         only the S cases of that size (nodes; depth for S3 and
//                    S5), with --large for the 10^6-node ones, and no change
//                    or parallel cases: one case to profile
//   --smoke          small sizes, one run each: checks that both contenders
//                    still do the right work, times mean nothing
//   --contender NAME only the runs of one contender (depgraph or
//                    baseline-hash) in the S cases, checked as usual, and its
//                    times instead of the table: for a profiler
//   --help           this text and the cases, then exit
//
// Every run is checked (see Scenario.h); a failed check is printed to stderr
// as it happens, its row is marked, and the program exits with status 1.
// Usage errors exit with status 2.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compare/ChangeCases.h"
#include "compare/Contender.h"
#include "compare/Format.h"
#include "compare/ParallelCases.h"
#include "compare/ParallelContender.h"
#include "compare/Scenario.h"

namespace {

using bench::ContenderKind;
using bench::factor;
using bench::median;
using bench::milliseconds;
using bench::withSeparators;
using bench::Scenario;
using bench::ScenarioCase;

struct Options {
    bool large = false;
    bool smoke = false;
    std::size_t reps = 5;
    bool repsGiven = false;
    double minSampleSeconds = 0.020;
    std::vector<std::string> only;
    std::size_t size = 0;  // --size, 0 for every size
    int contender = -1;  // index into kKinds with --contender, else -1
};

// A warm-up run at least this long counts as the first timed run: at that
// size nothing stays in the caches between runs anyway.
constexpr double kWarmupCountsFrom = 0.5;
constexpr std::size_t kMaxBatch = 100000;

constexpr ContenderKind kKinds[] = {ContenderKind::Depgraph, ContenderKind::BaselineHash};

struct Measure {
    std::vector<double> refreshRuns;  // seconds per refresh, one per timed run
    std::vector<double> destroyRuns;  // seconds per destruction, likewise
    double refreshSeconds = 0;        // median
    double destroySeconds = 0;        // median
    std::size_t peakBytes = 0;  // from one unbatched run
    std::size_t batch = 1;
    std::string failure;
};

struct Row {
    Scenario scenario;
    std::size_t nodes = 0;
    std::size_t edges = 0;
    Measure of[2];  // by kKinds

    // The time ratio of each round: depgraph's run against the baseline's
    // run next to it in time. Their median is the ratio reported, so that a
    // change of load on the machine between rounds moves both sides of a
    // pair alike.
    std::vector<double> ratios;

    bool failed() const { return !of[0].failure.empty() || !of[1].failure.empty(); }
    double ratio() const { return ratios.empty() ? 0 : median(ratios); }
};

void printHelp() {
    std::printf(
        "usage: depgraph_compare [--large] [--reps N] [--min-sample-ms MS] [--only S1,I1,...]\n"
        "                        [--smoke] [--contender depgraph|baseline-hash] [--size N]\n"
        "\n"
        "  --large          add the 10^6-node cases of S1, S4, S6, I1 and H1-H3, and the\n"
        "                   cost of destroying a manager\n"
        "  --reps N         timed runs per contender and case (default 5; P cases 3)\n"
        "  --min-sample-ms  the least time one timed sample of a small graph lasts\n"
        "  --only LIST      only the cases named, comma-separated\n"
        "  --size N         only the S cases of that size, no other cases\n"
        "  --smoke          small sizes, one checked run each; times mean nothing\n"
        "  --contender NAME one contender alone in the S cases, for a profiler\n"
        "\n"
        "cases (ids for --only):\n"
        "  S1-S6  full refresh against baseline-hash: random DAG, chain, lattice, second\n"
        "         refresh, failing roots, one leaf-side node modified\n"
        "  I1     one leaf-side change, full against incremental refresh (depgraph alone)\n"
        "  C1     the change cutoff down a chain, on against off (depgraph alone)\n"
        "  H1-H6  single changes in incremental mode against hand-written incremental\n"
        "  P1     update pass, random DAG of 10^4, updates busy 100 us, 8 threads, against\n"
        "         its lower bound (and tbb flow_graph)\n"
        "  P2     update pass, random DAG of 10^5, empty updates, 1 and 8 threads: cost\n"
        "         per node against tbb flow_graph\n"
        "  P3     the DAG of P1 on 1, 2, 4, 8 and all cores: the scaling table\n"
        "\n"
        "tbb flow_graph contender: %s\n",
        bench::tbbFlowGraphBuiltIn() ? "built in" : "not built in (oneTBB not found)");
}

[[noreturn]] void usage(const char* problem) {
    std::fprintf(stderr,
                 "depgraph_compare: %s\n"
                 "usage: depgraph_compare [--large] [--reps N] [--min-sample-ms MS] "
                 "[--only S1,I1,...] [--smoke] [--contender depgraph|baseline-hash] "
                 "[--size N] [--help]\n",
                 problem);
    std::exit(2);
}

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage(("missing value after " + arg).c_str());
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            printHelp();
            std::exit(0);
        } else if (arg == "--large") {
            options.large = true;
        } else if (arg == "--smoke") {
            options.smoke = true;
        } else if (arg == "--reps") {
            const long reps = std::strtol(value().c_str(), nullptr, 10);
            if (reps < 1 || reps > 1000) {
                usage("--reps wants a number from 1 to 1000");
            }
            options.reps = static_cast<std::size_t>(reps);
            options.repsGiven = true;
        } else if (arg == "--min-sample-ms") {
            const double ms = std::strtod(value().c_str(), nullptr);
            if (!(ms >= 0 && ms <= 10000)) {
                usage("--min-sample-ms wants a number from 0 to 10000");
            }
            options.minSampleSeconds = ms / 1000;
        } else if (arg == "--contender") {
            const std::string name = value();
            for (std::size_t k = 0; k < 2; ++k) {
                if (name == bench::contenderName(kKinds[k])) {
                    options.contender = static_cast<int>(k);
                }
            }
            if (options.contender < 0) {
                usage("--contender wants depgraph or baseline-hash");
            }
        } else if (arg == "--size") {
            const long long size = std::strtoll(value().c_str(), nullptr, 10);
            if (size < 1) {
                usage("--size wants a positive number");
            }
            options.size = static_cast<std::size_t>(size);
        } else if (arg == "--only") {
            std::string list = value();
            std::size_t start = 0;
            while (start <= list.size()) {
                const std::size_t comma = std::min(list.find(',', start), list.size());
                if (comma > start) {
                    options.only.push_back(list.substr(start, comma - start));
                }
                start = comma + 1;
            }
        } else {
            usage(("unknown argument " + arg).c_str());
        }
    }
    if (options.smoke) {
        options.reps = 1;
        options.minSampleSeconds = 0;
    }
    return options;
}

std::string caseLabel(const Scenario& scenario) {
    std::string label = scenario.id + " " + scenario.title;
    if (scenario.shape == bench::GraphShape::Lattice) {
        label += ", depth " + std::to_string(scenario.size);
    }
    return label;
}

void reportFailure(const Row& row, ContenderKind kind, const std::string& what) {
    std::fprintf(stderr, "depgraph_compare: CHECK FAILED in %s (%zu nodes), %s: %s\n",
                 caseLabel(row.scenario).c_str(), row.nodes, bench::contenderName(kind),
                 what.c_str());
}

Row measure(const Scenario& scenario, const Options& options) {
    ScenarioCase runs(scenario);
    Row row;
    row.scenario = scenario;
    row.nodes = runs.graph().nodeCount();
    row.edges = runs.graph().edgeCount();

    // One unbatched warm-up run each: the memory reading, and how many
    // graphs a timed run needs to last at least the minimum sample time.
    ScenarioCase::Sample warmup[2];
    for (std::size_t k = 0; k < 2; ++k) {
        Measure& m = row.of[k];
        m.failure = runs.run(kKinds[k], 1, warmup[k]);
        if (!m.failure.empty()) {
            reportFailure(row, kKinds[k], m.failure);
            continue;
        }
        m.peakBytes = warmup[k].peakBytes;
        const double each = std::max(warmup[k].refreshSeconds, 1e-9);
        m.batch = static_cast<std::size_t>(
            std::clamp(std::ceil(options.minSampleSeconds / each), 1.0,
                       static_cast<double>(kMaxBatch)));
    }
    if (row.failed()) {
        return row;
    }
    // Both contenders run the same number of fresh graphs per timed run, so
    // that each refresh finds the caches in the same state (graphs built
    // just before it, mostly evicted by the others of the batch).
    const std::size_t batch = std::max(row.of[0].batch, row.of[1].batch);
    row.of[0].batch = row.of[1].batch = batch;
    // A long warm-up pair counts as the first round: at that size nothing
    // stays in the caches from one run to the next anyway.
    const bool warmupCounts =
        options.smoke ||
        (batch == 1 && std::max(warmup[0].refreshSeconds, warmup[1].refreshSeconds) >=
                           kWarmupCountsFrom);
    if (warmupCounts) {
        for (std::size_t k = 0; k < 2; ++k) {
            row.of[k].refreshRuns.push_back(warmup[k].refreshSeconds);
            row.of[k].destroyRuns.push_back(warmup[k].destroySeconds);
        }
    }

    // Rounds of one run each, the contenders taking turns to go first.
    for (std::size_t round = row.of[0].refreshRuns.size(); round < options.reps; ++round) {
        for (std::size_t turn = 0; turn < 2; ++turn) {
            const std::size_t k = (round + turn) % 2;
            Measure& m = row.of[k];
            ScenarioCase::Sample sample;
            m.failure = runs.run(kKinds[k], m.batch, sample);
            if (!m.failure.empty()) {
                reportFailure(row, kKinds[k], m.failure);
                return row;
            }
            m.refreshRuns.push_back(sample.refreshSeconds);
            m.destroyRuns.push_back(sample.destroySeconds);
        }
    }
    for (std::size_t k = 0; k < 2; ++k) {
        row.of[k].refreshSeconds = median(row.of[k].refreshRuns);
        row.of[k].destroySeconds = median(row.of[k].destroyRuns);
    }
    for (std::size_t i = 0; i < row.of[0].refreshRuns.size(); ++i) {
        row.ratios.push_back(row.of[0].refreshRuns[i] / row.of[1].refreshRuns[i]);
    }
    return row;
}

double bytesPerNode(const Row& row, std::size_t k) {
    return static_cast<double>(row.of[k].peakBytes) / static_cast<double>(row.nodes);
}

void printTable(const std::vector<Row>& rows) {
    std::printf(
        "| case | nodes | edges | depgraph ms | baseline-hash ms | ratio | ratio range | "
        "depgraph B/node | baseline-hash B/node | memory ratio |\n"
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Row& row : rows) {
        std::printf("| %s | %s | %s | ", caseLabel(row.scenario).c_str(),
                    withSeparators(row.nodes).c_str(), withSeparators(row.edges).c_str());
        if (row.failed()) {
            std::printf("CHECK FAILED | | | | | | |\n");
            continue;
        }
        const auto [low, high] = std::minmax_element(row.ratios.begin(), row.ratios.end());
        char range[64];
        std::snprintf(range, sizeof range, "%.2f-%.2f", *low, *high);
        std::printf("%s | %s | %s | %s | %.0f | %.0f | %s |\n",
                    milliseconds(row.of[0].refreshSeconds).c_str(),
                    milliseconds(row.of[1].refreshSeconds).c_str(), factor(row.ratio()).c_str(),
                    range,
                    bytesPerNode(row, 0), bytesPerNode(row, 1),
                    factor(bytesPerNode(row, 0) / bytesPerNode(row, 1)).c_str());
    }
}

const Row* findRow(const std::vector<Row>& rows, const std::string& id, std::size_t size) {
    for (const Row& row : rows) {
        if (row.scenario.id == id && row.scenario.size == size && !row.failed()) {
            return &row;
        }
    }
    return nullptr;
}

void printSummary(const std::vector<Row>& rows, const Options& options) {
    double logSum = 0;
    std::size_t counted = 0;
    for (const Row& row : rows) {
        if (!row.failed()) {
            logSum += std::log(row.ratio());
            ++counted;
        }
    }
    std::printf("\n");
    if (counted > 0) {
        std::printf("- Geometric mean of the time ratios over %zu cases: %s\n", counted,
                    factor(std::exp(logSum / static_cast<double>(counted))).c_str());
    }
    for (const char* id : {"S1", "S2"}) {
        const Row* small = findRow(rows, id, 100000);
        const Row* big = findRow(rows, id, 1000000);
        if (small == nullptr || big == nullptr) {
            continue;
        }
        const double depgraph = big->of[0].refreshSeconds / small->of[0].refreshSeconds;
        const double baseline = big->of[1].refreshSeconds / small->of[1].refreshSeconds;
        std::printf(
            "- Growth %s 10^5 -> 10^6 nodes (time at 10^6 / time at 10^5): depgraph %s, "
            "baseline-hash %s; depgraph's growth over the baseline's: %s\n",
            id, factor(depgraph).c_str(), factor(baseline).c_str(),
            factor(depgraph / baseline).c_str());
    }
    for (const Row& row : rows) {
        if (!row.scenario.measureDestroy || row.failed()) {
            continue;
        }
        std::printf("- Destroying after %s, %s nodes:", caseLabel(row.scenario).c_str(),
                    withSeparators(row.nodes).c_str());
        for (std::size_t k = 0; k < 2; ++k) {
            std::printf("%s %s %s ms = %.1f %% of its refresh (%s ms)", k == 0 ? "" : ";",
                        bench::contenderName(kKinds[k]),
                        milliseconds(row.of[k].destroySeconds).c_str(),
                        100 * row.of[k].destroySeconds / row.of[k].refreshSeconds,
                        milliseconds(row.of[k].refreshSeconds).c_str());
        }
        std::printf("\n");
    }
    if (options.smoke) {
        std::printf("- Smoke run: one run per contender and case; the times mean nothing.\n");
        return;
    }
    std::printf(
        "- Times: median of %zu timed runs per contender and case, the contenders taking "
        "turns; ratio: the median of the %zu rounds' ratios (range: lowest-highest); graphs "
        "refreshed in under %.0f ms are timed in batches of fresh contenders, the same "
        "number for both. "
        "Memory: the peak of the bytes one contender allocated, from before it was built to "
        "the end of the timed refresh, per node.\n",
        options.reps, options.reps, options.minSampleSeconds * 1000);
}

// --contender: one contender's runs alone, checked, with their times.
int runOneContender(const std::vector<Scenario>& list, const Options& options) {
    const ContenderKind kind = kKinds[options.contender];
    std::size_t failures = 0;
    for (const Scenario& scenario : list) {
        ScenarioCase runs(scenario);
        std::vector<double> times;
        std::string failure;
        for (std::size_t run = 0; run < options.reps && failure.empty(); ++run) {
            ScenarioCase::Sample sample;
            failure = runs.run(kind, 1, sample);
            times.push_back(sample.refreshSeconds);
        }
        if (!failure.empty()) {
            std::fprintf(stderr, "depgraph_compare: CHECK FAILED in %s, %s: %s\n",
                         caseLabel(scenario).c_str(), bench::contenderName(kind),
                         failure.c_str());
            ++failures;
            continue;
        }
        std::printf("%-58s %9zu nodes: %s median %s ms of %zu runs\n", caseLabel(scenario).c_str(),
                    runs.graph().nodeCount(), bench::contenderName(kind),
                    milliseconds(median(times)).c_str(), times.size());
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    const auto started = std::chrono::steady_clock::now();

    std::vector<Scenario> list = bench::scenarios(options.large, options.smoke);
    std::vector<bench::ChangeCase> changes = bench::changeCases(options.large, options.smoke);
    std::vector<bench::ParallelCase> parallel = bench::parallelCases(options.smoke);
    if (!options.only.empty()) {
        const auto unnamed = [&](const std::string& id) {
            return std::find(options.only.begin(), options.only.end(), id) == options.only.end();
        };
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const Scenario& scenario) { return unnamed(scenario.id); }),
                   list.end());
        changes.erase(std::remove_if(changes.begin(), changes.end(),
                                     [&](const bench::ChangeCase& change) {
                                         return unnamed(change.id);
                                     }),
                      changes.end());
        parallel.erase(std::remove_if(parallel.begin(), parallel.end(),
                                      [&](const bench::ParallelCase& one) {
                                          return unnamed(one.id);
                                      }),
                       parallel.end());
        if (list.empty() && changes.empty() && parallel.empty()) {
            usage("--only names no case (S1 to S6, I1, C1, H1 to H6, P1 to P3)");
        }
    }
    if (options.size != 0) {
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const Scenario& scenario) {
                                      return scenario.size != options.size;
                                  }),
                   list.end());
        if (list.empty()) {
            usage("--size matches no S case of those chosen");
        }
        changes.clear();
        parallel.clear();
    }

    if (options.contender >= 0) {
        if (list.empty()) {
            usage("--contender runs the S cases only");
        }
        return runOneContender(list, options);
    }

    std::vector<Row> rows;
    std::size_t failures = 0;
    for (const Scenario& scenario : list) {
        rows.push_back(measure(scenario, options));
        const Row& row = rows.back();
        failures += row.failed() ? 1 : 0;
        std::fprintf(stderr, "%-58s %9zu nodes: depgraph %s ms, baseline-hash %s ms, %s%s\n",
                     caseLabel(scenario).c_str(), row.nodes,
                     milliseconds(row.of[0].refreshSeconds).c_str(),
                     milliseconds(row.of[1].refreshSeconds).c_str(), factor(row.ratio()).c_str(),
                     row.failed() ? "  CHECK FAILED" : "");
    }

    if (!rows.empty()) {
        printTable(rows);
        printSummary(rows, options);
    }
    if (!changes.empty()) {
        bench::ChangeOptions changeOptions;
        changeOptions.reps = options.reps;
        changeOptions.minSampleSeconds = options.minSampleSeconds;
        changeOptions.smoke = options.smoke;
        std::fflush(stdout);
        failures += bench::runChangeCases(changes, changeOptions);
    }
    if (!parallel.empty()) {
        bench::ParallelOptions parallelOptions;
        parallelOptions.rounds = options.repsGiven ? options.reps : parallelOptions.rounds;
        parallelOptions.smoke = options.smoke;
        std::fflush(stdout);
        failures += bench::runParallelCases(parallel, parallelOptions);
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("\n- Run took %.0f s.\n", wall);
    if (failures > 0) {
        std::fprintf(stderr, "depgraph_compare: %zu case(s) FAILED their checks\n", failures);
        std::printf("\n%zu case(s) FAILED their checks: see the messages on stderr.\n", failures);
        return 1;
    }
    return 0;
}
