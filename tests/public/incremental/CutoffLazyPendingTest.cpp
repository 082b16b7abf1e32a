// One changed node under the change cutoff whose descendants sort before
// and after it: the walk over the pending nodes reaches it first from the
// least of them, through the first pending parent of each node on the way.
// Callbacks look and act at chosen moments of the pass: from the changed
// node's update or listener, from a descendant's update, before and after
// the changed node answered. Whatever the refresh mode, the host must see
// what a full refresh shows: the objects called in order, what each query
// from a callback listed (the pending nodes of this manager and of a copy
// sharing its nodes, the DOT picture), the exception, the nodes left
// pending and blocked, and what the next refresh updates. Every case runs in
// both modes against one expected outcome, except where the incremental
// pass goes on below the changed node in depth order (byDepth).
#include <support/CaseHost.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace refresh_test;

struct LazyCase {
    const char* name;
    std::vector<const char*> graph;  // "child: parent ...", brought up to date first
    const char* actions;             // before the refresh: "X answers N", ...
    std::vector<Hook> hooks;
    const char* called;       // objects updated by refreshDependenciesAndUpdateNodes()
    const char* seen;         // what the looking hooks noted, one after the other
    const char* thrown;       // the what() it ends with, "" when it returns
    const char* pending;      // afterwards
    const char* blocked;      // getBlockedByError() afterwards
    const char* reportNext;   // reported before the refresh after it
    const char* calledNext;   // objects that one updates
    // Where the incremental pass goes on in depth order below t/r (it
    // answered Updated unsettled; see the depth order test) and so differs:
    // what it calls, what the hooks note and what it leaves pending.
    struct {
        const char* called = nullptr;
        const char* seen = nullptr;
        const char* pending = nullptr;
    } byDepth = {};
};

void PrintTo(const LazyCase& c, std::ostream* out) { *out << c.name; }

// One type; the nodes named only as parents are reported too. Every object
// answers 0 unless the case's actions say otherwise, a node a hook creates
// is a child of t/r, and the manager is copied once up to date.
CaseHost::Options lazyHost(bool incremental, bool changeCutoff) {
    return {.types = {"t"},
            .reportParents = true,
            .listen = true,
            .copyAfterBuild = true,
            .actResetsAnswers = true,
            .createdUnder = "t/r",
            .headedNotes = true,
            .changeCutoff = changeCutoff,
            .incremental = incremental};
}

class CutoffLazyPendingTest : public ::testing::TestWithParam<std::tuple<LazyCase, bool>> {};

TEST_P(CutoffLazyPendingTest, ShowsWhatAFullRefreshShows) {
    const auto& [c, incremental] = GetParam();
    CaseHost host(c.graph, lazyHost(incremental, /*changeCutoff=*/true));
    host.build();
    ASSERT_TRUE(host.manager().getPending().empty());
    // A refresh with nothing to do, so that the incremental manager's
    // knowledge is its own from here on.
    host.manager().refreshDependenciesAndUpdateNodes();
    host.order().clear();

    host.act(c.actions);
    host.manager().notify(INodeListener::ModifyNode, nodeOf("t/r"));
    host.arm(c.hooks);
    const bool byDepth = incremental && c.byDepth.called != nullptr;
    expectRefreshShows(host, byDepth ? c.byDepth.called : c.called,
                       byDepth ? c.byDepth.seen : c.seen, c.thrown,
                       byDepth ? c.byDepth.pending : c.pending, c.blocked);

    host.order().clear();
    for (const std::string& node : words(c.reportNext)) {
        host.manager().notify(INodeListener::ModifyNode, nodeOf(node));
    }
    host.manager().refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(host.order(), words(c.calledNext));
}

// The changed node is t/r. t/a sorts first and reaches it through t/m, whose
// first parent t/p is no descendant (the walk visits it on the way); t/z
// sorts last.
const std::vector<const char*> kWay = {"t/a: t/m", "t/m: t/p t/r", "t/z: t/r", "t/q: t/p"};

const LazyCase kCases[] = {
    // Nothing below changes: only t/r is asked.
    {"TheNodeAnswers0", kWay, "", {}, "t/r", "", "", "", "", "", ""},
    {"TheNodeAnswersUpdatedAndTheChildren0", kWay, "t/r answers 1", {}, "t/r t/m t/z", "", "",
     "", "", "", ""},
    {"TheChangeRunsDown", kWay, "t/r answers 1; t/m answers 1", {}, "t/r t/m t/a t/z", "", "",
     "", "", "", "", {"t/r t/m t/z t/a", "", ""}},

    // What the queries list: every descendant, from the changed node's
    // callbacks; what is left, from a later node's.
    {"PendingFromTheUpdate", kWay, "", {{"t/r", "update", "pending"}}, "t/r",
     "pending: t/a t/m t/r t/z", "", "", "", "", ""},
    {"PendingFromTheListener", kWay, "t/r answers 1", {{"t/r", "listener", "pending"}},
     "t/r t/m t/z", "pending: t/a t/m t/r t/z", "", "", "", "", ""},
    {"PendingFromALaterUpdate", kWay, "t/r answers 1", {{"t/z", "update", "pending"}},
     "t/r t/m t/z", "pending: t/z", "", "", "", "", "",
     {"t/r t/m t/z", "pending: t/a t/z", ""}},
    {"PendingOfACopyFromTheUpdate", kWay, "", {{"t/r", "update", "copy"}}, "t/r",
     "copy: t/a t/m t/r t/z", "", "", "", "", ""},
    {"DotFromTheUpdate", kWay, "", {{"t/r", "update", "dot"}}, "t/r",
     "dot: t/a t/m t/r t/z", "", "", "", "", ""},

    // Changes from the changed node's callbacks, ahead of the walk's place
    // (t/a) and behind it.
    // t/p changes after t/m's update, which a later change of t/r then
    // cannot cut off.
    {"AReportOfANodeTheWayVisited", kWay, "t/p answers 1", {{"t/r", "update", "report t/p"}},
     "t/r t/p", "", "", "", "", "t/r", "t/r t/m"},
    {"AReportOfANodeAhead", kWay, "t/q answers 1", {{"t/r", "update", "report t/q"}},
     "t/r t/q", "", "", "", "", "", ""},
    {"AReportOfTheFirstNodeThenPending", kWay, "",
     {{"t/r", "update", "report t/a"}, {"t/z", "update", "pending"}}, "t/r t/a",
     "", "", "", "", "", ""},
    {"ACreationBelow", kWay, "t/r answers 1", {{"t/r", "listener", "create t/c"}},
     "t/r t/m t/c t/z", "", "", "", "", "", ""},
    // The walk goes on through t/m; the next refresh creates it again for
    // t/a, which names it.
    {"ADeletionOnTheWay", kWay, "t/r answers 1; t/m answers 1",
     {{"t/r", "update", "delete t/m"}}, "t/r t/m t/a t/z", "", "", "", "", "", "t/m t/a"},
    // t/m's list was fetched before t/p left: the pass does not look it up
    // again, the next refresh creates it anew for t/m and t/q.
    {"ADeletionOfANodeTheWayVisited", kWay, "t/r answers 1",
     {{"t/r", "update", "delete t/p"}}, "t/r t/m t/z", "", "", "", "", "", "t/p"},
    {"ADeletionBelow", kWay, "t/r answers 1", {{"t/r", "update", "delete t/z"}}, "t/r t/m",
     "", "", "", "", "", ""},
    // t/m had seen t/p answer 0 before it was suppressed; the next pass
    // holds it back.
    {"ASuppressionOfANodeTheWayVisited", kWay, "t/r answers 1",
     {{"t/r", "update", "suppress t/p"}}, "t/r t/m t/z", "", "", "", "", "t/r", "t/r t/z"},

    // t/m was on the walk's way before it was suppressed, so it is still cut
    // off; t/z, met later, answers as suppressed and stays pending.
    {"ASuppressionOfANodeOnTheWay", kWay, "", {{"t/r", "update", "suppress t/m"}}, "t/r", "",
     "", "", "", "", ""},
    {"ASuppressionOfANodeMetLater", kWay, "", {{"t/r", "update", "suppress t/z"}}, "t/r", "",
     "", "t/z", "", "", ""},

    // Ends of the pass.
    {"AThrowFromTheUpdate", kWay, "", {{"t/r", "update", "throw"}}, "", "", "t/r throws",
     "t/a t/m t/r t/z", "", "", "t/r"},
    {"AThrowFromALaterUpdate", kWay, "t/r answers 1", {{"t/z", "update", "throw"}},
     "t/r t/m", "", "t/z throws", "t/z", "", "", "t/z", {"t/r t/m", "", "t/a t/z"}},
    // The walk meets t/r from t/a, so t/m and t/a see the 8; t/z, later, 0.
    {"AnAnswerOf8BlocksTheWayDown", kWay, "t/r answers 8", {}, "t/r", "", "", "t/a t/m",
     "t/a t/m", "", "t/m t/a"},
    {"AnError", kWay, "t/r answers 4", {{"t/r", "update", "pending"}}, "t/r",
     "pending: t/a t/m t/r t/z", "", "t/a t/m t/r t/z", "t/a t/m t/z", "", "t/r"},
};

// While the cutoff is off, t/p changes after t/m's own update (t/r's update
// reports it, behind the walk); once it is on, a change of t/r that answers
// 0 still updates t/m, whose parent changed since.
class CutoffSwitchedOnTest : public ::testing::TestWithParam<bool> {};

TEST_P(CutoffSwitchedOnTest, JudgesByWhatChangedWhileItWasOff) {
    CaseHost host(kWay, lazyHost(GetParam(), /*changeCutoff=*/false));
    host.build();
    host.manager().refreshDependenciesAndUpdateNodes();
    host.act("t/p answers 1");
    host.manager().notify(INodeListener::ModifyNode, nodeOf("t/r"));
    host.arm({{"t/r", "update", "report t/p"}});
    host.order().clear();
    host.manager().refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(host.order(), words("t/r t/m t/a t/p t/z"));

    host.manager().setChangeCutoff(true);
    host.act("");
    host.manager().notify(INodeListener::ModifyNode, nodeOf("t/r"));
    host.order().clear();
    host.manager().refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(host.order(), words("t/r t/m"));
}

INSTANTIATE_TEST_SUITE_P(Modes, CutoffSwitchedOnTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return modeName(info.param);
                         });

INSTANTIATE_TEST_SUITE_P(Cases, CutoffLazyPendingTest,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         caseInModeName<LazyCase>);

}  // namespace
