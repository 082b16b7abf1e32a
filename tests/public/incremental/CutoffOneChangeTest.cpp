// One changed node under the change cutoff, with callbacks that act during
// the update pass: the answers of its update, what its update and its
// listeners report, create, throw or ask while the pass runs. Whatever the
// refresh mode, the host must see what a full refresh shows: the objects
// called in order, the exception, the nodes left pending and blocked, what
// the callbacks saw, and what the next refresh then updates. Every case runs
// in both modes against one expected outcome.
#include <support/CaseHost.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace refresh_test;

struct OneChangeCase {
    const char* name;
    std::vector<const char*> graph;  // "child: parent ...", brought up to date first
    const char* actions;             // before the refresh: "report X; X answers N"
    std::vector<Hook> hooks;
    const char* called;   // objects updated by refreshDependenciesAndUpdateNodes()
    const char* thrown;   // the what() it ends with, "" when it returns
    const char* pending;  // afterwards
    const char* blocked;  // getBlockedByError() afterwards
    const char* seen;     // what the "pending" hooks saw, one after the other
    const char* calledNext;   // the refresh after it, nothing reported
    const char* pendingNext;  // after that one
};

void PrintTo(const OneChangeCase& c, std::ostream* out) { *out << c.name; }

// Three types, each with the listener the hooks act from; a node a hook
// creates has no parents.
CaseHost::Options oneChangeHost(bool incremental) {
    return {.types = {"t", "a", "b"}, .listen = true, .changeCutoff = true,
            .incremental = incremental};
}

class CutoffOneChangeTest : public ::testing::TestWithParam<std::tuple<OneChangeCase, bool>> {};

TEST_P(CutoffOneChangeTest, ShowsWhatAFullRefreshShows) {
    const auto& [c, incremental] = GetParam();
    CaseHost host(c.graph, oneChangeHost(incremental));
    host.build();
    ASSERT_TRUE(host.manager().getPending().empty());
    host.order().clear();

    host.act(c.actions);
    host.arm(c.hooks);
    expectRefreshShows(host, c.called, c.seen, c.thrown, c.pending, c.blocked);

    host.order().clear();
    host.manager().refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(host.order(), words(c.calledNext));
    EXPECT_EQ(names(host.manager().getPending()), words(c.pendingNext));
}

const OneChangeCase kCases[] = {
    // An answer of 8 (or 9) reaches, as a parent's status, the child whose
    // visit updated the changed node: t/c comes first in the walk and is
    // blocked; t/s, visited after, sees the node done.
    {"AnAnswerOf8BlocksTheChildTheWalkMeetsFirst",
     {"t/c: t/r", "t/s: t/r"}, "report t/r; t/r answers 8", {},
     "t/r", "", "t/c", "t/c", "", "t/c", ""},
    {"AnAnswerOf9BlocksTheChildTheWalkMeetsFirstAndUpdatesTheOther",
     {"t/c: t/r", "t/s: t/r"}, "report t/r; t/r answers 9", {},
     "t/r t/s", "", "t/c", "t/c", "", "t/c", ""},

    // A node reported or created behind the walk's position waits for the
    // next pass, and what is below it is updated again then.
    {"AParentReportedByTheUpdateWaitsForTheNextPass",
     {"t/r: t/p", "t/s: t/r"}, "report t/r", {{"t/r", "update", "report t/p"}},
     "t/r t/s", "", "t/p", "", "", "t/p t/r t/s", ""},
    {"AParentReportedByAListenerWaitsForTheNextPass",
     {"t/r: t/p", "t/s: t/r"}, "report t/r", {{"t/r", "listener", "report t/p"}},
     "t/r t/s", "", "t/p", "", "", "t/p t/r t/s", ""},
    {"ANodeCreatedBehindTheWalkByAListenerWaitsForTheNextPass",
     {"t/r:", "t/s: t/r"}, "report t/r", {{"t/r", "listener", "create t/a"}},
     "t/r t/s", "", "t/a", "", "", "t/a", ""},

    // A throw from the changed node's update or listener leaves its
    // descendants pending with it.
    {"AThrowFromTheUpdateLeavesTheDescendantsPending",
     {"t/c: t/r", "t/d: t/c"}, "report t/r", {{"t/r", "update", "throw"}},
     "", "t/r throws", "t/c t/d t/r", "", "", "t/r t/c t/d", ""},
    {"AThrowFromAListenerLeavesTheDescendantsPending",
     {"t/s: t/r", "t/u: t/s"}, "report t/r", {{"t/r", "listener", "throw"}},
     "t/r", "t/r throws", "t/r t/s t/u", "", "", "t/r t/s t/u", ""},

    // The changed node's callbacks see its descendants pending.
    {"TheUpdateSeesTheDescendantsPending",
     {"t/s: t/r", "t/u: t/s"}, "report t/r; t/r answers 0", {{"t/r", "update", "pending"}},
     "t/r", "", "", "", "t/r t/s t/u", "", ""},
    {"AListenerSeesTheDescendantsPending",
     {"t/s: t/r", "t/u: t/s"}, "report t/r", {{"t/r", "listener", "pending"}},
     "t/r t/s t/u", "", "", "", "t/r t/s t/u", "", ""},

    // A descendant reported during the pass is pending for a reason of its
    // own, and what is below it still descends from the change.
    {"ADescendantReportedByTheUpdateIsUpdatedWithWhatIsBelowIt",
     {"a/r:", "b/d: a/r", "b/e: b/d"}, "report a/r", {{"a/r", "update", "report b/d"}},
     "a/r b/d b/e", "", "", "", "", "", ""},
    {"ADescendantReportedByAListenerBlocksWhatIsBelowItWhenItFails",
     {"a/r:", "b/d: a/r", "b/e: b/d"}, "report a/r; b/d answers 4",
     {{"a/r", "listener", "report b/d"}},
     "a/r b/d", "", "b/d b/e", "b/e", "", "b/d", "b/d b/e"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CutoffOneChangeTest,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         caseInModeName<OneChangeCase>);

}  // namespace
