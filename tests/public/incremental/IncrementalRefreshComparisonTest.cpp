// Incremental refresh against full refresh, on randomized host scenarios.
//
// Each seed makes a host that keeps the incremental promise and a run of
// host operations (ComparisonScenario.h); the run is played through a
// manager with incremental refresh and one without, and after every
// operation both must have ended alike and show the host the same: events,
// update and listener calls in order, pruner calls, every query, the
// unreferenced nodes, the dump record's and the DOT picture's nodes and
// edges. The incremental manager may ask fewer nodes for their parents,
// never more, and over all scenarios it asks far fewer.
//
// Seeds: 1 to DEPGRAPH_INCREMENTAL_SEEDS (default 100: about 4 s in
// the dev preset, 11 s under the address sanitizer). For a longer hunt:
//   DEPGRAPH_INCREMENTAL_SEEDS=5000 ctest --preset dev -R IncrementalRefresh
// A failure names the seed and prints the host and the operations up to the
// first disagreement; runs are deterministic, so the same seed fails the
// same way again.
#include "ComparisonScenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using incremental::Outcome;
using incremental::Skew;
using incremental::Stats;

constexpr int kDefaultSeeds = 100;
constexpr int kFailuresShown = 3;

int seedCount() {
    if (const char* text = std::getenv("DEPGRAPH_INCREMENTAL_SEEDS")) {
        const int seeds = std::atoi(text);
        if (seeds > 0) {
            return seeds;
        }
    }
    return kDefaultSeeds;
}

TEST(IncrementalRefreshComparisonTest, FullAndIncrementalManagersAgreeAfterEveryOperation) {
    const int seeds = seedCount();
    Stats totals;
    int failures = 0;
    for (int seed = 1; seed <= seeds && failures < kFailuresShown; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Outcome outcome = incremental::compareOnScenario(static_cast<unsigned>(seed));
        totals.add(outcome.stats);
        if (!outcome.agreed) {
            ADD_FAILURE() << outcome.report;
            ++failures;
        }
    }
    std::printf("[ incremental ] %s\n", totals.summary().c_str());
    if (failures > 0 || seeds < 50) {
        return;
    }
    // The scenarios reach what they are meant to: without these, agreement
    // would prove little.
    EXPECT_GT(totals.cycleErrors, 0);
    EXPECT_GT(totals.missingObjectErrors, 0);
    EXPECT_GT(totals.recoveries, 0);
    EXPECT_GT(totals.prunedNodes, 0);
    EXPECT_GT(totals.createdInRefreshes, 0);
    EXPECT_GT(totals.unreportedEdits, 0);
    EXPECT_GT(totals.copies, 0);
    EXPECT_GT(totals.modeSwitches, 0);
    // And the incremental manager does refresh incrementally.
    EXPECT_LT(totals.asksIncremental * 2, totals.asksFull);
}

// Removals that leave most of a large graph's bookkeeping behind, twice.
// One large scenario per 50 seeds, at least two.
TEST(IncrementalRefreshComparisonTest, AgreeWhenMostOfALargeGraphIsRemoved) {
    Stats totals;
    const int scenarios = std::max(2, seedCount() / 50);
    for (int seed = 1; seed <= scenarios; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Outcome outcome = incremental::compareOnScenario(static_cast<unsigned>(seed),
                                                               Skew::None,
                                                               incremental::Shape::Large);
        totals.add(outcome.stats);
        EXPECT_TRUE(outcome.agreed) << outcome.report;
    }
    std::printf("[ incremental ] large: %s\n", totals.summary().c_str());
}

// The comparison itself: a host that differs in one way between the two
// worlds is told apart, in the aspect where the difference shows.
TEST(IncrementalRefreshComparisonTest, HostsThatDifferAreToldApart) {
    struct Case {
        Skew skew;
        const char* name;
        std::vector<std::string> aspects;  // one of them is named in the report
    };
    const Case cases[] = {
        {Skew::ExtraParent, "one more parent edge", {"dump edges", "writeDot edges"}},
        {Skew::ErrorAnswers, "objects answering Error", {"getInError"}},
        {Skew::DroppedReports, "reports dropped", {"getPending", "allNodes", "update calls"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string report;
        for (unsigned seed = 1; seed <= 20 && report.empty(); ++seed) {
            const Outcome outcome = incremental::compareOnScenario(seed, c.skew);
            report = outcome.report;
        }
        ASSERT_FALSE(report.empty()) << "no scenario told the worlds apart";
        bool named = false;
        for (const std::string& aspect : c.aspects) {
            named = named || report.find("  " + aspect + ":\n") != std::string::npos;
        }
        EXPECT_TRUE(named) << report;
        EXPECT_NE(report.find("operations:\n  1. "), std::string::npos) << report;
    }
}

}  // namespace
