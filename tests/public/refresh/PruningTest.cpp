// Unreferenced nodes and the pruning loop of the refresh: the order of the
// pruners, how often the graph is expanded, and what the unreferenced-node
// queries report before, during and after pruning.

#include <support/RefreshTestSupport.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using refresh_test::FunctionPruner;
using refresh_test::Host;
using refresh_test::infos;
using refresh_test::names;
using refresh_test::TestNotFoundHandler;
using refresh_test::TestObject;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(PruningTest, PrunersRunByTypeThenRegistrationOrder) {
    Host host;
    std::vector<std::string> calls;
    FunctionPruner p1([&] { calls.push_back("P1"); return false; });
    FunctionPruner p2([&] { calls.push_back("P2"); return false; });
    FunctionPruner p3([&] { calls.push_back("P3"); return false; });
    host.manager.registerUnreferencedPruner("beta", p1);
    host.manager.registerUnreferencedPruner("alpha", p2);
    host.manager.registerUnreferencedPruner("alpha", p3);

    host.manager.refreshDependencies();
    EXPECT_THAT(calls, ElementsAre("P2", "P3", "P1"));
}

// keep <- base is the graph that stays; junk is what a pruner may remove.
class PruneLoopTest : public ::testing::Test {
protected:
    PruneLoopTest() : base(host.add("t", "base")), keep(host.add("t", "keep", infos("t", {"base"}))) {
        host.add("t", "junk");
        host.modify("t", "keep");
        host.modify("t", "junk");
    }
    void removeJunk() { host.manager.notify(INodeListener::DeleteNode, NodeInfo("t", "junk")); }

    Host host;
    TestObject& base;
    TestObject& keep;
};

TEST_F(PruneLoopTest, PrunerThatNeverRemovesAnythingMeansOneExpansion) {
    FunctionPruner pruner([] { return false; });
    host.manager.registerUnreferencedPruner("t", pruner);
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(pruner.calls, 1);
    EXPECT_EQ(base.parentRequests, 1);
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(pruner.calls, 2);
    EXPECT_EQ(base.parentRequests, 2);
}

TEST_F(PruneLoopTest, RemovalOnTheFirstCallMeansTwoExpansions) {
    FunctionPruner pruner([&] {
        if (host.manager.nodesOfType("t").size() == 3) {
            removeJunk();
            return true;
        }
        return false;
    });
    host.manager.registerUnreferencedPruner("t", pruner);

    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(pruner.calls, 2);
    EXPECT_EQ(base.parentRequests, 2);
    EXPECT_EQ(keep.parentRequests, 2);
    EXPECT_THAT(host.eventsOf("DELETE"), ElementsAre("t/junk"));
    EXPECT_THAT(names(host.manager.allNodes()), ElementsAre("t/base", "t/keep"));
    EXPECT_THAT(host.order, ElementsAre("t/base", "t/keep"));
    EXPECT_EQ(host.updates("t", "junk"), 0);

    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(pruner.calls, 3);
    EXPECT_EQ(base.parentRequests, 3);
}

// A pruner that answers true without removing anything does not keep the
// refresh going: a pass that removed no node ends the loop.
TEST_F(PruneLoopTest, PrunerAlwaysAnsweringTrueWithoutRemovingEndsTheRefresh) {
    FunctionPruner liar;
    liar.fn = [&liar] {
        if (liar.calls > 50) {  // the loop would not end: stop it here
            throw std::runtime_error("pruned over and over");
        }
        return true;
    };
    host.manager.registerUnreferencedPruner("t", liar);
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(liar.calls, 1);
    EXPECT_EQ(base.parentRequests, 1);
    EXPECT_THAT(host.order, ElementsAre("t/base", "t/junk", "t/keep"));
}

TEST_F(PruneLoopTest, PrunerThatRemovesOnceThenKeepsAnsweringTrueStopsAfterTheNextPass) {
    bool removed = false;
    FunctionPruner pruner;
    pruner.fn = [&] {
        if (pruner.calls > 50) {  // the loop would not end: stop it here
            throw std::runtime_error("pruned over and over");
        }
        if (!removed) {
            removeJunk();
            removed = true;
        }
        return true;
    };
    host.manager.registerUnreferencedPruner("t", pruner);
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(pruner.calls, 2);
    EXPECT_EQ(base.parentRequests, 2);
}

// A pruner may remove a node that others still name: the next expansion
// creates it again, as a fresh pending node.
TEST_F(PruneLoopTest, PrunedParentIsCreatedAgainByTheNextExpansion) {
    bool removed = false;
    FunctionPruner pruner([&] {
        if (removed) {
            return false;
        }
        host.manager.notify(INodeListener::DeleteNode, NodeInfo("t", "base"));
        removed = true;
        return true;
    });
    host.manager.registerUnreferencedPruner("t", pruner);
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_THAT(host.eventsOf("DELETE"), ElementsAre("t/base"));
    EXPECT_THAT(host.eventsOf("CREATE"), ElementsAre("t/keep", "t/junk", "t/base", "t/base"));
    EXPECT_EQ(base.updates, 1);
    EXPECT_THAT(names(host.manager.allNodes()), ElementsAre("t/base", "t/junk", "t/keep"));
}

// A pruner that removes every unreferenced node it is shown eats a chain
// from the bottom, one node per pass, until nothing is left.
TEST(PruningTest, GreedyPrunerEmptiesAChainOneLevelPerPass) {
    Host host;
    host.add("t", "A", infos("t", {"B"}));
    host.add("t", "B", infos("t", {"C"}));
    TestObject& c = host.add("t", "C");
    host.modify("t", "A");
    std::vector<std::vector<std::string>> seen;
    FunctionPruner greedy([&] {
        const std::vector<NodeInfo> unreferenced = host.manager.unreferencedNodes();
        seen.push_back(names(unreferenced));
        for (const NodeInfo& node : unreferenced) {
            host.manager.notify(INodeListener::DeleteNode, node);
        }
        return !unreferenced.empty();
    });
    host.manager.registerUnreferencedPruner("t", greedy);

    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_THAT(seen, ElementsAre(ElementsAre("t/A"), ElementsAre("t/B"), ElementsAre("t/C"),
                                  IsEmpty()));
    EXPECT_THAT(host.eventsOf("DELETE"), ElementsAre("t/A", "t/B", "t/C"));
    EXPECT_THAT(host.manager.allNodes(), IsEmpty());
    EXPECT_EQ(c.parentRequests, 3);
    EXPECT_THAT(host.order, IsEmpty());
}

TEST(UnreferencedNodesTest, QueriesBeforeAnyRefreshAreEmpty) {
    Host host;
    host.add("t", "a");
    host.modify("t", "a");
    EXPECT_THAT(host.manager.unreferencedNodes(), IsEmpty());
    EXPECT_THAT(host.manager.unreferencedNodesOfType("t"), IsEmpty());
    EXPECT_THAT(host.manager.unreferencedNodesOfType(""), IsEmpty());
}

TEST(UnreferencedNodesTest, OnlyNodesNobodyNamesInTheOrderTheyEnteredTheGraph) {
    Host host({"a", "b"});
    host.add("a", "m");
    host.add("a", "n", {NodeInfo("b", "p")});
    host.add("b", "p", {NodeInfo("a", "m")});
    host.add("b", "k");
    host.add("b", "o", {NodeInfo("a", "m"), NodeInfo("b", "p")});
    for (const char* name : {"m", "n"}) {
        host.modify("a", name);
    }
    for (const char* name : {"o", "k"}) {
        host.modify("b", name);
    }
    host.manager.refreshDependencies();

    EXPECT_THAT(names(host.manager.unreferencedNodes()), ElementsAre("a/n", "b/k", "b/o"));
    EXPECT_THAT(names(host.manager.unreferencedNodesOfType("b")), ElementsAre("b/k", "b/o"));
    EXPECT_THAT(names(host.manager.unreferencedNodesOfType("a")), ElementsAre("a/n"));
    EXPECT_THAT(host.manager.unreferencedNodesOfType("B"), IsEmpty());
    EXPECT_THAT(host.manager.unreferencedNodesOfType(""), IsEmpty());

    // The queries describe the last expansion: a node reported since then is
    // not among them until the next refresh.
    host.add("a", "late");
    host.modify("a", "late");
    EXPECT_THAT(names(host.manager.unreferencedNodes()), ElementsAre("a/n", "b/k", "b/o"));
    host.manager.refreshDependencies();
    EXPECT_THAT(names(host.manager.unreferencedNodes()), ElementsAre("a/late", "a/n", "b/k", "b/o"));
}

TEST(UnreferencedNodesTest, ChainHasOnlyItsBottomUnreferenced) {
    Host host;
    host.add("t", "A", infos("t", {"B"}));
    host.add("t", "B", infos("t", {"C"}));
    host.add("t", "C");
    for (const char* name : {"C", "B", "A"}) {
        host.modify("t", name);
    }
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_THAT(names(host.manager.unreferencedNodes()), ElementsAre("t/A"));
}

// P2 removes u; P3, called next in the same pass, still sees u's place in
// the graph of that pass, as a default NodeInfo.
TEST(UnreferencedNodesTest, NodeRemovedEarlierInThePassShowsAsDefaultNodeInfo) {
    Host host;
    host.add("t", "keep");
    host.add("t", "u");
    host.modify("t", "keep");
    host.modify("t", "u");
    FunctionPruner p2([&] {
        if (host.manager.nodesOfType("t").size() == 2) {
            host.manager.notify(INodeListener::DeleteNode, NodeInfo("t", "u"));
            return true;
        }
        return false;
    });
    std::vector<std::vector<std::string>> seen;
    std::vector<std::vector<std::string>> seenOfDefaultType;
    FunctionPruner p3([&] {
        seen.push_back(names(host.manager.unreferencedNodes()));
        seenOfDefaultType.push_back(names(host.manager.unreferencedNodesOfType("")));
        return false;
    });
    host.manager.registerUnreferencedPruner("alpha", p2);
    host.manager.registerUnreferencedPruner("alpha", p3);

    host.manager.refreshDependencies();
    EXPECT_THAT(seen, ElementsAre(ElementsAre("t/keep", "/"), ElementsAre("t/keep")));
    EXPECT_THAT(seenOfDefaultType, ElementsAre(ElementsAre("/"), IsEmpty()));
}

// A node without an object is replaced each time a lookup reaches it. The
// node it replaced keeps its place in the graph of that expansion, but it is
// no longer the node stored under its name: it is reported as a default
// NodeInfo, not under the name of the node that replaced it, which a child
// does name. A pruner removing what is reported unreferenced would otherwise
// delete nodes in use, and with two such nodes it would go on for ever.
TEST(UnreferencedNodesTest, ReplacedNodeIsNotReportedUnderItsSuccessorsName) {
    Host host({"a", "b", "c"});
    TestNotFoundHandler accept(true);
    host.manager.addUpdateableNotFoundErrorHandler(accept);
    host.add("c", "x", infos("a", {"g"}));
    host.add("c", "y", infos("b", {"h"}));
    host.modify("a", "g");
    host.modify("c", "x");
    host.modify("c", "y");

    std::vector<std::vector<std::string>> seen;
    FunctionPruner pruner;
    pruner.fn = [&] {
        if (pruner.calls > 20) {  // the loop would not end: stop it here
            throw std::runtime_error("pruned over and over");
        }
        bool removed = false;
        seen.push_back(names(host.manager.unreferencedNodes()));
        for (const NodeInfo& node : host.manager.unreferencedNodes()) {
            if (node.type() == "a" || node.type() == "b") {
                host.manager.notify(INodeListener::DeleteNode, node);
                removed = true;
            }
        }
        return removed;
    };
    host.manager.registerUnreferencedPruner("a", pruner);

    host.manager.refreshDependencies();
    EXPECT_EQ(pruner.calls, 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_THAT(seen[0], ElementsAre("/", "c/x", "c/y"));
    EXPECT_THAT(host.eventsOf("DELETE"), IsEmpty());
    EXPECT_THAT(names(host.manager.allNodes()), ElementsAre("a/g", "b/h", "c/x", "c/y"));
}

}  // namespace
