// One child whose parent list holds 100,000 entries: all distinct, each
// parent named twice, or one parent named 100,000 times. The list is taken
// whole (every entry an edge of the graph dump, in list order), every
// parent is updated once per pass however often it is named, the child
// after all of them, and the queries list every node once, in byte order.

#include "HostileTestSupport.h"

#include <support/ValidaterTestSupport.h>

#include <depgraph/depgraph.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using hostile_test::indexedNodesInByteOrder;
using hostile_test::NodeKey;
using hostile_test::Object;
using hostile_test::sameBytes;
using hostile_test::sameNodes;
using hostile_test::Source;
using validater_test::kDumpVariable;
using validater_test::readFile;
using validater_test::ScopedEnv;
using validater_test::TempDir;
using ::testing::IsEmpty;

constexpr std::size_t kEntries = 100'000;

struct WideCase {
    const char* name;
    std::size_t distinct;  // parents named; entry i names parent order[i % distinct]
};

void PrintTo(const WideCase& wide, std::ostream* out) { *out << wide.name; }

std::string parentName(std::size_t index) { return "p" + std::to_string(index); }

// The child c/child and parents p/p0 ... in a manager whose dump file is
// set for its whole life.
class WideParentListTest : public ::testing::TestWithParam<WideCase> {
protected:
    WideParentListTest() {
        std::vector<std::size_t> order(GetParam().distinct);
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::mt19937 random(7);
        std::shuffle(order.begin(), order.end(), random);
        std::vector<NodeInfo> infos;
        infos.reserve(kEntries);
        for (std::size_t i = 0; i < kEntries; ++i) {
            entries.push_back(order[i % order.size()]);
            infos.emplace_back("p", parentName(entries.back()));
        }
        for (std::size_t index = 0; index < GetParam().distinct; ++index) {
            parents.push_back(&source.add({"p", parentName(index)}));
        }
        child = &source.add({"c", "child"}, std::move(infos));
        manager.registerObjectSource("c", source);
        manager.registerObjectSource("p", source);
        manager.notify(INodeListener::ModifyNode, NodeInfo("c", "child"));
    }

    // How many parents were not updated exactly `times` times.
    std::size_t parentsNotUpdated(int times, std::size_t except = static_cast<std::size_t>(-1)) const {
        std::size_t wrong = 0;
        for (std::size_t index = 0; index < parents.size(); ++index) {
            wrong += index != except && parents[index]->updates != times ? 1 : 0;
        }
        return wrong;
    }

    TempDir dir;
    std::filesystem::path dumpFile = dir / "graph.dump";
    ScopedEnv env{kDumpVariable, dumpFile.string()};
    std::vector<std::size_t> entries;  // parent index of each list entry
    Source source;
    std::vector<Object*> parents;      // by parent index
    Object* child = nullptr;
    DependencyManager manager;
};

TEST_P(WideParentListTest, EveryParentIsUpdatedOnceBeforeTheChildAndListedOnce) {
    const std::size_t distinct = GetParam().distinct;
    manager.refreshDependenciesAndUpdateNodes();

    EXPECT_EQ(child->updates, 1);
    EXPECT_EQ(child->parentRequests, 1);
    EXPECT_EQ(parentsNotUpdated(1), 0u);
    std::size_t askedOnce = 0;
    std::size_t updatedAfterChild = 0;
    for (const Object* parent : parents) {
        askedOnce += parent->parentRequests == 1 ? 1 : 0;
        updatedAfterChild += parent->tick > child->tick ? 1 : 0;
    }
    EXPECT_EQ(askedOnce, distinct);
    EXPECT_EQ(updatedAfterChild, 0u);

    const std::vector<NodeInfo> all = manager.allNodes();
    ASSERT_EQ(all.size(), distinct + 1);
    EXPECT_TRUE(sameNodes(std::vector<NodeInfo>(all.begin(), all.begin() + 1), {{"c", "child"}}));
    EXPECT_TRUE(indexedNodesInByteOrder(std::vector<NodeInfo>(all.begin() + 1, all.end()), "p", "p",
                                        distinct));
    EXPECT_TRUE(indexedNodesInByteOrder(manager.nodesOfType("p"), "p", "p", distinct));
    EXPECT_TRUE(sameNodes(manager.nodesOfType("c"), {{"c", "child"}}));
    EXPECT_TRUE(sameNodes(manager.unreferencedNodes(), {{"c", "child"}}));
    EXPECT_THAT(manager.unreferencedNodesOfType("p"), IsEmpty());
    EXPECT_THAT(manager.getInError(), IsEmpty());
    EXPECT_THAT(manager.getBlockedByError(), IsEmpty());

    // Both queries wrote the same record: the child with every entry of its
    // list, then each parent once, in the order the list first names it.
    std::string record = "++++++++++++++++\nIn DependencyValidater::unreferencedNodes\n"
                         "++++++++++++++++\n\nc/child:";
    for (const std::size_t index : entries) {
        record += " p/" + parentName(index);
    }
    std::vector<bool> listed(distinct, false);
    for (const std::size_t index : entries) {
        if (!listed[index]) {
            listed[index] = true;
            record += "\np/" + parentName(index) + ":";
        }
    }
    record += "\n----------------\n";
    EXPECT_TRUE(sameBytes(readFile(dumpFile), record + record));
}

// A failure, then a suppression, of one parent among the many holds back
// the child; releasing both lets it through once more, and no other parent
// is updated again.
TEST_P(WideParentListTest, OneParentAmongManyBlocksAndHoldsBackTheChild) {
    manager.refreshDependenciesAndUpdateNodes();
    const std::size_t failing = entries.back();
    const std::size_t held = entries[entries.size() / 2];
    const NodeKey failingKey("p", parentName(failing));
    const NodeKey heldKey("p", parentName(held));

    parents[failing]->answer = UpdateStatus(UpdateStatus::Error, "parent failed");
    manager.notify(INodeListener::ModifyNode, NodeInfo("p", parentName(failing)));
    manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(parents[failing]->updates, 2);
    EXPECT_EQ(parentsNotUpdated(1, failing), 0u);
    EXPECT_EQ(child->updates, 1);
    EXPECT_TRUE(sameNodes(manager.getInError(), {failingKey}));
    EXPECT_TRUE(sameNodes(manager.getBlockedByError(), {{"c", "child"}}));

    // The failed parent recovers, but another one (the same one when there
    // is only one) is suppressed.
    parents[failing]->answer = UpdateStatus(UpdateStatus::Updated, "");
    manager.suppress(NodeInfo("p", parentName(held)));
    manager.notify(INodeListener::ModifyNode, NodeInfo("p", parentName(failing)));
    manager.refreshDependenciesAndUpdateNodes("c");
    EXPECT_EQ(child->updates, 1);
    EXPECT_TRUE(sameNodes(manager.getSuppressed(), {heldKey}));
    EXPECT_TRUE(sameNodes(manager.getSuppressedByDependency(), {{"c", "child"}}));

    manager.unsuppress(NodeInfo("p", parentName(held)));
    manager.refreshDependenciesAndUpdateNodes(std::vector<NodeInfo>{NodeInfo("c", "child")});
    EXPECT_EQ(child->updates, 2);
    EXPECT_EQ(parents[failing]->updates, 3);
    EXPECT_EQ(parentsNotUpdated(1, failing), 0u);
    EXPECT_THAT(manager.getSuppressed(), IsEmpty());
    EXPECT_THAT(manager.getSuppressedByDependency(), IsEmpty());
    EXPECT_THAT(manager.getInError(), IsEmpty());
    EXPECT_THAT(manager.getBlockedByError(), IsEmpty());
    EXPECT_EQ(child->parentRequests, 4);
}

INSTANTIATE_TEST_SUITE_P(HostileInputs, WideParentListTest,
                         ::testing::Values(WideCase{"DistinctParents", kEntries},
                                           WideCase{"EachParentTwice", kEntries / 2},
                                           WideCase{"OneParentRepeated", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
