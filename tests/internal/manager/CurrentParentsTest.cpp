// A parent list served from the graph without a lookup: only while each of
// its entries is what a lookup by name would give. When that cannot be told
// from the graph alone, nothing is served (and nothing half-appended), so
// that the parent lists look the entries up again.

#include <depgraph/internal/core/ManagerCore.h>

#include <support/ManagerTestSupport.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace managertest;
using depgraph::ManagerCore;
using depgraph::NodeGraph;
using depgraph::NodeId;

// A core with one source for type "job" whose not-found handler lets a
// parent without an object be; c lists p and q (or what `parents` says).
struct Lists {
    explicit Lists(const std::vector<std::string>& parents = {"p", "q"}) {
        core.registerObjectSource("job", source);
        core.registrations().addUpdateableNotFoundErrorHandler(handler);
        for (const char* name : {"p", "q"}) {
            source.add("job", name);
        }
        set("c", parents);
    }

    void set(const std::string& name, const std::vector<std::string>& parents) {
        std::vector<NodeInfo> infos;
        for (const std::string& parent : parents) {
            infos.emplace_back("job", parent);
        }
        source.add("job", name, std::move(infos));
        core.notify(INodeListener::ModifyNode, NodeInfo("job", name));
    }
    NodeId id(const std::string& name) { return core.getExistingNode("job", name)->id(); }
    NodeGraph& graph() { return *core.graph(); }

    TestSource source;
    TestNotFoundHandler handler{true};
    ManagerCore core;
};

struct StaleCase {
    const char* name;
    std::vector<std::string> parents;  // c's list
    std::function<void(Lists&)> steps;
};

void PrintTo(const StaleCase& staleCase, std::ostream* out) { *out << staleCase.name; }

const StaleCase kStaleCases[] = {
    {"NotFetchedYet", {"p", "q"}, [](Lists&) {}},
    {"AParentLeftTheStoreSince",
     {"p", "q"},
     [](Lists& l) {
         l.core.refreshDependencies();
         // q leaves the store; c still lists its record until looked up.
         l.core.notify(INodeListener::DeleteNode, NodeInfo("job", "q"));
     }},
    {"TheLastParentHasNoObject",
     {"p", "ghost"},
     [](Lists& l) { l.core.refreshDependencies(); }},
    {"TheFirstParentHasNoObject",
     {"ghost", "p"},
     [](Lists& l) { l.core.refreshDependencies(); }},
};

class StaleParentListTest : public ::testing::TestWithParam<StaleCase> {};

TEST_P(StaleParentListTest, IsNotServedAndLeavesTheOutputAsItWas) {
    const StaleCase& staleCase = GetParam();
    Lists lists(staleCase.parents);
    staleCase.steps(lists);

    std::vector<NodeId> out{7, 8};
    EXPECT_FALSE(lists.graph().appendCurrentParents(lists.id("c"), out));
    EXPECT_THAT(out, ::testing::ElementsAre(7u, 8u));
}

INSTANTIATE_TEST_SUITE_P(, StaleParentListTest, ::testing::ValuesIn(kStaleCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CurrentParentListTest, IsServedInListOrderAfterWhatTheOutputHeld) {
    Lists lists({"q", "p", "q"});
    lists.core.refreshDependencies();

    std::vector<NodeId> out{7};
    ASSERT_TRUE(lists.graph().appendCurrentParents(lists.id("c"), out));
    EXPECT_THAT(out, ::testing::ElementsAre(7u, lists.id("q"), lists.id("p"), lists.id("q")));
}

TEST(CurrentParentListTest, IsServedAgainOnceTheListIsLookedUpAfterADetach) {
    Lists lists;
    lists.core.refreshDependencies();
    lists.core.notify(INodeListener::DeleteNode, NodeInfo("job", "q"));
    // The next refresh asks c again (a parent of it left) and looks q up
    // anew: a new record under the old name.
    lists.core.notify(INodeListener::ModifyNode, NodeInfo("job", "c"));
    lists.core.refreshDependencies();

    std::vector<NodeId> out;
    ASSERT_TRUE(lists.graph().appendCurrentParents(lists.id("c"), out));
    EXPECT_THAT(out, ::testing::ElementsAre(lists.id("p"), lists.id("q")));
}

}  // namespace
