// The parent lists as the one record of edges, seen from inside:
//   - the child links stay exactly the parent lists turned around, through
//     every kind of change, in both refresh modes and with a copy of the
//     manager sharing the nodes;
//   - the cycle listing and the unreferenced nodes follow the entry order
//     (the order in which nodes entered the graph), not the names;
//   - a recorded list that a lookup changes afterwards keeps its recorded
//     edges until it is recorded again.

#include <depgraph/internal/core/ManagerCore.h>

#include <depgraph/Errors.h>

#include <support/ManagerTestSupport.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace managertest;
using depgraph::kNoNode;
using depgraph::ManagerCore;
using depgraph::NodeGraph;
using depgraph::NodeId;
using ::testing::ElementsAre;

std::vector<std::string> keys(const std::vector<NodeInfo>& nodes) {
    std::vector<std::string> out;
    for (const NodeInfo& node : nodes) {
        out.push_back(node.type() + "/" + node.name());
    }
    return out;
}

// The first (parent, child) pair on which the child links and the parent
// lists disagree, as text; "" when the links are the lists turned around,
// each entry once.
std::string childLinkMismatch(NodeGraph& graph) {
    std::map<std::pair<NodeId, NodeId>, int> fromLists;
    std::map<std::pair<NodeId, NodeId>, int> fromLinks;
    graph.pool.forEachLive([&](DependencyNode& node) {
        if (!node.parentsUnresolved()) {
            for (std::uint32_t i = 0; i < node.parentCount(); ++i) {
                const NodeId parent = graph.parents[node.parentsBegin() + i].node();
                if (parent != kNoNode) {
                    ++fromLists[{parent, node.id()}];
                }
            }
        }
        for (const NodeId child : graph.childrenOf(node.id())) {
            ++fromLinks[{node.id(), child}];
        }
    });
    if (fromLists == fromLinks) {
        return "";
    }
    std::ostringstream out;
    for (const auto& [edge, count] : fromLists) {
        const auto found = fromLinks.find(edge);
        const int links = found == fromLinks.end() ? 0 : found->second;
        if (links != count) {
            out << graph[edge.second].name() << " lists " << graph[edge.first].name() << " "
                << count << " times, linked " << links << " times";
            return out.str();
        }
    }
    for (const auto& [edge, count] : fromLinks) {
        if (fromLists.count(edge) == 0) {
            out << graph[edge.first].name() << " links child " << graph[edge.second].name()
                << " " << count << " times, which does not list it";
            return out.str();
        }
    }
    return "the counts differ";
}

// A core with one source for type "job", a not-found handler with a say,
// and a copy made on demand; every host object outlives both managers.
struct World {
    explicit World(bool incremental) : incremental(incremental) {
        core.registerObjectSource("job", source);
        core.registrations().addUpdateableNotFoundErrorHandler(handler);
        core.registrations().setLogger(&events);
        // One incremental refresh starts the child links; the mode of the
        // case is set after it.
        core.modes().setIncrementalRefresh(true);
        core.refreshDependencies();
        core.modes().setIncrementalRefresh(incremental);
    }

    ManagerCore& manager() { return copy ? *copy : core; }

    void set(const std::string& name, const std::vector<std::string>& parents) {
        std::vector<NodeInfo> infos;
        for (const std::string& parent : parents) {
            infos.emplace_back("job", parent);
        }
        source.add("job", name, std::move(infos));
        manager().notify(INodeListener::ModifyNode, NodeInfo("job", name));
    }
    void remove(const std::string& name) {
        source.erase("job", name);
        manager().notify(INodeListener::DeleteNode, NodeInfo("job", name));
    }
    // Refreshes and updates (a refresh that throws is part of some cases),
    // then notes whether the child links still match the lists.
    void refresh() {
        ++refreshes;
        try {
            manager().refreshDependenciesAndUpdateNodes();
        } catch (const std::exception&) {
        }
        const std::string mismatch = childLinkMismatch(*core.graph());
        if (!mismatch.empty()) {
            mismatches.push_back("after refresh " + std::to_string(refreshes) + ": " + mismatch);
        }
    }

    bool incremental;
    TestSource source;
    TestNotFoundHandler handler{true};
    RecordingEventLogger events;
    FunctionPruner pruner;
    ManagerCore core;
    std::optional<ManagerCore> copy;
    int refreshes = 0;
    std::vector<std::string> mismatches;
};

struct LinkCase {
    const char* name;
    std::function<void(World&)> steps;  // World::refresh() checks the links
};

void PrintTo(const LinkCase& linkCase, std::ostream* out) { *out << linkCase.name; }

const LinkCase kLinkCases[] = {
    {"NewNodesAndParents",
     [](World& w) {
         w.set("c", {"p", "q"});
         w.set("d", {"c", "p"});
         w.refresh();
     }},
    {"ListsChangeLengthAndParents",
     [](World& w) {
         w.set("c", {"p", "q"});
         w.refresh();
         w.set("c", {"q"});
         w.refresh();
         w.set("c", {"r", "p", "r"});
         w.refresh();
         w.set("c", {});
         w.refresh();
     }},
    {"ParentRemovedWhileAChildListsIt",
     [](World& w) {
         w.set("c", {"p"});
         w.set("d", {"p", "c"});
         w.refresh();
         // The children still name p: their next lookups create it anew.
         w.manager().notify(INodeListener::DeleteNode, NodeInfo("job", "p"));
         w.refresh();
         w.set("c", {});
         w.set("d", {"c"});
         w.remove("p");
         w.refresh();
     }},
    {"ParentWithoutObjectReplacedByEveryLookup",
     [](World& w) {
         // "ghost" has no object: the handler lets it be, and every lookup
         // replaces it.
         w.set("c", {"ghost", "p"});
         w.set("d", {"ghost"});
         w.refresh();
         w.refresh();
         w.manager().notify(INodeListener::ModifyNode, NodeInfo("job", "d"));
         w.refresh();
     }},
    {"LookupFailingHalfWayThroughAList",
     [](World& w) {
         w.set("c", {"p", "q", "r"});
         w.refresh();
         w.handler.accept = false;
         // As long as the list before: fetched in its place, whose entries
         // still name p, q and r when the lookup of "missing" throws.
         w.set("c", {"p", "missing", "q"});
         w.refresh();  // throws: c's list is kept as NodeInfos
         w.handler.accept = true;
         w.refresh();
         w.source.add("job", "missing");
         w.set("c", {"missing", "q"});
         w.refresh();
     }},
    {"CycleRefusedThenBroken",
     [](World& w) {
         w.set("a", {"b"});
         w.set("b", {"c"});
         w.refresh();
         w.set("c", {"a"});
         w.refresh();  // throws: a cycle
         w.set("c", {});
         w.refresh();
     }},
    {"CopySharingTheNodesChangesLists",
     [](World& w) {
         w.set("c", {"p", "q"});
         w.refresh();
         w.copy.emplace(w.core);
         w.set("c", {"q", "r"});
         w.set("e", {"c"});
         w.refresh();
         w.copy.reset();
         w.set("c", {"p"});
         w.refresh();
     }},
    {"PrunerRemovesUnreferencedNodes",
     [](World& w) {
         w.set("c", {"p"});
         w.set("leaf", {"c"});
         w.refresh();
         w.pruner.fn = [&w] {
             bool removed = false;
             for (const NodeInfo& node : w.core.queries().unreferencedNodes()) {
                 if (node.name() == "leaf") {
                     w.core.notify(INodeListener::DeleteNode, node);
                     removed = true;
                 }
             }
             return removed;
         };
         w.core.registrations().registerUnreferencedPruner("job", w.pruner);
         w.refresh();
         EXPECT_EQ(w.core.getExistingNode("job", "leaf"), nullptr);
         w.refresh();
     }},
};

class ChildLinksTest : public ::testing::TestWithParam<std::tuple<LinkCase, bool>> {};

TEST_P(ChildLinksTest, StayTheParentListsTurnedAroundThroughEveryChange) {
    const auto& [linkCase, incremental] = GetParam();
    World world(incremental);
    ASSERT_TRUE(world.core.graph()->tracksChildren());

    linkCase.steps(world);

    EXPECT_GT(world.refreshes, 0);
    EXPECT_THAT(world.mismatches, ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ChildLinksTest,
                         ::testing::Combine(::testing::ValuesIn(kLinkCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_Incremental" : "_Full");
                         });

}  // namespace

namespace {

// --- The entry order ------------------------------------------------------------------

// x and y first (y -> x), then a new node a -> y and x -> a close a cycle.
// A full refresh numbers the graph in the order its walk over the store
// meets the nodes (a first, by name); an incremental refresh keeps the
// numbers of x and y and gives a the next one. The listing follows the
// numbers, the cycle runs from the first node the search met on it.
struct ListingCase {
    const char* name;
    bool incremental;
    std::vector<std::string> listed;
    std::vector<std::string> cycle;
};

void PrintTo(const ListingCase& listingCase, std::ostream* out) { *out << listingCase.name; }

const ListingCase kListingCases[] = {
    {"Full", false, {"job/a", "job/y", "job/x"}, {"job/a", "job/y", "job/x"}},
    {"Incremental", true, {"job/x", "job/y", "job/a"}, {"job/x", "job/a", "job/y"}},
};

class CycleListingTest : public ::testing::TestWithParam<ListingCase> {};

TEST_P(CycleListingTest, FollowsTheOrderInWhichNodesEnteredTheGraph) {
    const ListingCase& expected = GetParam();
    World world(expected.incremental);
    world.set("x", {});
    world.set("y", {"x"});
    world.manager().refreshDependencies();
    world.set("a", {"y"});
    world.set("x", {"a"});

    try {
        world.manager().refreshDependencies();
        FAIL() << "the cycle was not found";
    } catch (const depgraph::CycleError& error) {
        EXPECT_EQ(keys(error.listed()), expected.listed);
        EXPECT_EQ(keys(error.cycle()), expected.cycle);
        std::string lines = "Dag has cycles\nThe following nodes form a dependency cycle:\n";
        for (const std::string& key : expected.listed) {
            lines += key + "\n";
        }
        EXPECT_EQ(std::string(error.what()).rfind(lines, 0), 0u) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, CycleListingTest, ::testing::ValuesIn(kListingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EntryOrderTest, UnreferencedNodesComeInEntryOrderAndANewOneLast) {
    World world(true);
    world.set("m", {"p"});
    world.set("n", {"p"});
    world.manager().refreshDependencies();
    ASSERT_THAT(keys(world.core.queries().unreferencedNodes()), ElementsAre("job/m", "job/n"));

    // "a" sorts first, but it entered the graph last.
    world.set("a", {"p"});
    world.manager().refreshDependencies();

    EXPECT_THAT(keys(world.core.queries().unreferencedNodes()), ElementsAre("job/m", "job/n", "job/a"));
}

TEST(EntryOrderTest, ARelinkedListKeepsItsRecordedEdgesUntilRecordedAgain) {
    // "ghost" has no object, so the pending and update passes replace it
    // and point c's list at the successor; the edges recorded by the
    // refresh still run to the ghost they met, which is not unreferenced.
    World world(false);
    world.set("c", {"ghost"});
    world.core.refreshDependenciesAndUpdateNodes();
    const NodeGraph& graph = *world.core.graph();
    EXPECT_EQ(graph.entries.keptLists(), 1u);

    EXPECT_THAT(keys(world.core.queries().unreferencedNodes()), ElementsAre("job/c"));

    // The next refresh records c's list as it stands.
    world.core.refreshDependencies();
    EXPECT_THAT(keys(world.core.queries().unreferencedNodes()), ElementsAre("job/c"));
}

}  // namespace
