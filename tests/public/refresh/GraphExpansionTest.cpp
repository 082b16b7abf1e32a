// Growing the graph from the objects' parents: missing parents are created,
// parents that cannot be created and cycles end the refresh with their
// messages, and every object is asked for its parents once per expansion.

#include <support/RefreshTestSupport.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using refresh_test::FunctionPruner;
using refresh_test::Host;
using refresh_test::infos;
using refresh_test::names;
using refresh_test::runtimeErrorOf;
using refresh_test::TestObject;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kCycleHeader = "Dag has cycles\nThe following nodes form a dependency cycle:\n";

TEST(GraphExpansionTest, MissingParentsAreCreatedOnceAndExpanded) {
    Host host({"t", "u"});
    host.add("t", "child", {NodeInfo("u", "parent")});
    host.add("t", "sibling", {NodeInfo("u", "parent")});
    TestObject& parent = host.add("u", "parent", {NodeInfo("u", "grandparent")});
    TestObject& grandparent = host.add("u", "grandparent");
    host.modify("t", "child");
    host.modify("t", "sibling");

    host.manager.refreshDependencies();
    EXPECT_THAT(host.eventsOf("CREATE"),
                ElementsAre("t/child", "t/sibling", "u/parent", "u/grandparent"));
    EXPECT_EQ(parent.parentRequests, 1);
    EXPECT_EQ(grandparent.parentRequests, 1);
    EXPECT_THAT(names(host.manager.allNodes()),
                ElementsAre("t/child", "t/sibling", "u/grandparent", "u/parent"));
    EXPECT_THAT(names(host.manager.unreferencedNodes()), ElementsAre("t/child", "t/sibling"));

    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_THAT(host.order, ElementsAre("u/grandparent", "u/parent", "t/child", "t/sibling"));
    EXPECT_THAT(host.eventsOf("CREATE"), ::testing::SizeIs(4));
}

TEST(GraphExpansionTest, ParentThatCannotBeCreatedEndsTheRefreshWithTheLookupError) {
    Host host;
    host.add("t", "child", infos("t", {"p"}));
    host.modify("t", "child");
    FunctionPruner pruner;
    host.manager.registerUnreferencedPruner("t", pruner);

    EXPECT_EQ(runtimeErrorOf([&] { host.manager.refreshDependenciesAndUpdateNodes(); }),
              "No such updateable object p of type t");
    EXPECT_EQ(pruner.calls, 0);
    EXPECT_THAT(host.order, IsEmpty());
    EXPECT_THAT(names(host.manager.allNodes()), ElementsAre("t/child"));
}

// A parent without an object (a handler accepts that) is looked up again
// by every node naming it; two children and a repeat make sure that the
// graph bookkeeping never holds on to a node that was let go.
TEST(GraphExpansionTest, ParentAcceptedWithoutObjectIsStoredAndFailsItsUpdate) {
    Host host;
    refresh_test::TestNotFoundHandler handler(true);
    host.manager.addUpdateableNotFoundErrorHandler(handler);
    host.add("t", "child", infos("t", {"ghost", "ghost"}));
    host.add("t", "other", infos("t", {"ghost"}));
    host.modify("t", "child");
    host.modify("t", "other");

    for (int refresh = 0; refresh < 2; ++refresh) {
        host.manager.refreshDependenciesAndUpdateNodes();
        EXPECT_THAT(names(host.manager.allNodes()), ElementsAre("t/child", "t/ghost", "t/other"));
        EXPECT_THAT(names(host.manager.getInError()), ElementsAre("t/ghost"));
        EXPECT_THAT(names(host.manager.getBlockedByError()), ElementsAre("t/child", "t/other"));
        const std::vector<std::string> unreferenced = names(host.manager.unreferencedNodes());
        EXPECT_THAT(unreferenced, ::testing::IsSupersetOf({"t/child", "t/other"}));
    }
    EXPECT_EQ(host.updates("t", "child"), 0);
    EXPECT_EQ(host.updates("t", "other"), 0);
}

// Cycles, exactly as reported. Only `stored` nodes are reported before the
// refresh; the walk starts at the first of them.
struct CycleCase {
    const char* name;
    std::vector<std::pair<const char*, std::vector<NodeInfo>>> objects;
    std::vector<const char*> stored;
    std::string message;
};

class GraphCycleTest : public ::testing::TestWithParam<CycleCase> {};

TEST_P(GraphCycleTest, RefreshThrowsTheComposedCycleMessage) {
    Host host;
    for (const auto& [name, parents] : GetParam().objects) {
        host.add("t", name, parents);
    }
    for (const char* name : GetParam().stored) {
        host.modify("t", name);
    }
    EXPECT_EQ(runtimeErrorOf([&] { host.manager.refreshDependenciesAndUpdateNodes(); }),
              GetParam().message);
    EXPECT_THAT(host.order, IsEmpty());
    for (const auto& [name, parents] : GetParam().objects) {
        EXPECT_LE(host.object("t", name).parentRequests, 1) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    GraphExpansion, GraphCycleTest,
    ::testing::Values(
        CycleCase{"SelfLoop",
                  {{"x", infos("t", {"x"})}},
                  {"x"},
                  kCycleHeader + "t/x\nCyclic error found while adding parents: x, to child x"},
        CycleCase{"TwoNodesOneStored",
                  {{"a", infos("t", {"b"})}, {"b", infos("t", {"a"})}},
                  {"a"},
                  kCycleHeader + "t/a\nt/b\nCyclic error found while adding parents: a, to child b"},
        CycleCase{"TwoNodesBothStored",
                  {{"a", infos("t", {"b"})}, {"b", infos("t", {"a"})}},
                  {"b", "a"},
                  kCycleHeader + "t/a\nt/b\nCyclic error found while adding parents: a, to child b"},
        // z only leads into the cycle; it is on the path all the same.
        CycleCase{"LeadIn",
                  {{"z", infos("t", {"a"})}, {"a", infos("t", {"b"})}, {"b", infos("t", {"a"})}},
                  {"z"},
                  kCycleHeader +
                      "t/z\nt/a\nt/b\nCyclic error found while adding parents: a, to child b"},
        // Every parent of the child that closes the cycle is named.
        CycleCase{"AllParentsNamed",
                  {{"z", infos("t", {"a"})},
                   {"a", infos("t", {"b"})},
                   {"b", infos("t", {"c", "a", "c"})},
                   {"c", {}}},
                  {"z"},
                  kCycleHeader + "t/z\nt/a\nt/b\nCyclic error found while adding parents: c, a, c, "
                                 "to child b"}),
    [](const auto& info) { return std::string(info.param.name); });

// A cycle far up a long chain of missing parents: the listing holds the
// whole path, and nothing hangs.
TEST(GraphExpansionTest, CycleBehindALongLeadIn) {
    Host host;
    constexpr int kLength = 130;
    std::string listing;
    for (int i = 0; i < kLength; ++i) {
        const std::string name = "c" + std::to_string(1000 + i);  // names sort by number
        const std::string next = i + 1 < kLength ? "c" + std::to_string(1001 + i) : "x";
        host.add("t", name, {NodeInfo("t", next)});
        listing += "t/" + name + "\n";
    }
    host.add("t", "x", infos("t", {"y"}));
    host.add("t", "y", infos("t", {"x"}));
    host.modify("t", "c1000");

    EXPECT_EQ(runtimeErrorOf([&] { host.manager.refreshDependencies(); }),
              kCycleHeader + listing + "t/x\nt/y\nCyclic error found while adding parents: x, to child y");
}

TEST(GraphExpansionTest, AcyclicChainOf150IsExpandedAndUpdatedRootFirst) {
    Host host;
    constexpr int kLength = 150;
    std::vector<std::string> expected;
    for (int i = 0; i < kLength; ++i) {
        const std::string name = "n" + std::to_string(1000 + i);
        std::vector<NodeInfo> parents;
        if (i + 1 < kLength) {
            parents.emplace_back("t", "n" + std::to_string(1001 + i));
        }
        host.add("t", name, parents);
        expected.insert(expected.begin(), "t/" + name);
    }
    host.modify("t", "n1000");

    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(host.order, expected);
    EXPECT_THAT(host.manager.allNodes(), ::testing::SizeIs(kLength));
    for (int i = 0; i < kLength; ++i) {
        EXPECT_EQ(host.object("t", "n" + std::to_string(1000 + i)).parentRequests, 1);
    }
    EXPECT_THAT(names(host.manager.unreferencedNodes()), ElementsAre("t/n1000"));
}

// D depends on B and C, both depend on A; all four are reported.
TEST(GraphExpansionTest, DiamondAsksEveryObjectOnceAndUpdatesEachOnce) {
    Host host;
    host.add("t", "A");
    host.add("t", "B", infos("t", {"A"}));
    host.add("t", "C", infos("t", {"A"}));
    host.add("t", "D", infos("t", {"B", "C"}));
    for (const char* name : {"D", "C", "B", "A"}) {
        host.modify("t", name);
    }

    host.manager.refreshDependenciesAndUpdateNodes();
    for (const char* name : {"A", "B", "C", "D"}) {
        EXPECT_EQ(host.object("t", name).parentRequests, 1) << name;
    }
    EXPECT_THAT(host.order, ElementsAre("t/A", "t/B", "t/C", "t/D"));
    EXPECT_THAT(names(host.manager.unreferencedNodes()), ElementsAre("t/D"));
}

// Expanding the graph from the bottom: only a is reported; its parents c
// and b (in that order) and their common parent d come in through the
// expansion, in the order the walk meets them. a sorts first, so its update
// pulls in its ancestors in parent-list order.
TEST(GraphExpansionTest, DiamondFromTheBottomCreatesParentsInWalkOrder) {
    Host host;
    host.add("t", "d");
    host.add("t", "b", infos("t", {"d"}));
    host.add("t", "c", infos("t", {"d"}));
    host.add("t", "a", infos("t", {"c", "b"}));
    host.modify("t", "a");

    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_THAT(host.eventsOf("CREATE"), ElementsAre("t/a", "t/c", "t/b", "t/d"));
    for (const char* name : {"a", "b", "c", "d"}) {
        EXPECT_EQ(host.object("t", name).parentRequests, 1) << name;
        EXPECT_EQ(host.object("t", name).updates, 1) << name;
    }
    EXPECT_THAT(host.order, ElementsAre("t/d", "t/c", "t/b", "t/a"));
    EXPECT_THAT(names(host.manager.unreferencedNodes()), ElementsAre("t/a"));
}

}  // namespace
