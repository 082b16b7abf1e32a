// A chain of a million nodes (fewer under the address sanitizer) through
// every operation a host has: each refresh form, every query, suppression
// at the root, copies that outlive their source, moves, destruction, and
// the graph dump. Any pass that recursed once per level would overflow the
// stack, and any that was worse than linear would not finish.
//
// Each case builds its own chain, so ctest runs them side by side; the
// first refresh of a chain is the most expensive step of each.

#include "HostileTestSupport.h"

#include <support/RefreshTestSupport.h>
#include <support/ValidaterTestSupport.h>

#include <depgraph/depgraph.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using hostile_test::indexedNodesInByteOrder;
using hostile_test::sameBytes;
using hostile_test::sameNodes;
using refresh_test::ChainSource;
using refresh_test::kUnderAsan;
using validater_test::kDumpVariable;
using validater_test::readFile;
using validater_test::ScopedEnv;
using validater_test::TempDir;
using ::testing::IsEmpty;

constexpr std::size_t kLength = kUnderAsan ? 50'000 : 1'000'000;

// c/n0 depends on c/n1, ..., c/n<kLength-2> on the root c/n<kLength-1>.
class MillionNodeChainTest : public ::testing::Test {
protected:
    MillionNodeChainTest() { manager.registerObjectSource("c", chain); }

    static NodeInfo leaf() { return NodeInfo("c", ChainSource::name(0)); }
    static NodeInfo root() { return NodeInfo("c", ChainSource::name(kLength - 1)); }

    // How many links were not updated exactly `times` times, plus how many
    // were updated (in their latest update) before their parent. With
    // `rootTimes` the root is expected that often instead, and the order is
    // not looked at.
    std::size_t linksNotUpdated(int times, int rootTimes = -1) const {
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < kLength; ++i) {
            const int expected = i + 1 == kLength && rootTimes >= 0 ? rootTimes : times;
            wrong += chain.link(i).updates != expected ? 1 : 0;
            if (times > 0 && rootTimes < 0 && i + 1 < kLength &&
                chain.link(i).tick <= chain.link(i + 1).tick) {
                ++wrong;
            }
        }
        return wrong;
    }
    std::size_t linksNotAsked(int times) const {
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < kLength; ++i) {
            wrong += chain.link(i).parentRequests != times ? 1 : 0;
        }
        return wrong;
    }

    // The whole chain, or the chain without its root, in byte order.
    static ::testing::AssertionResult wholeChain(const std::vector<NodeInfo>& nodes) {
        return indexedNodesInByteOrder(nodes, "c", "n", kLength);
    }
    static ::testing::AssertionResult chainBelowTheRoot(const std::vector<NodeInfo>& nodes) {
        return indexedNodesInByteOrder(nodes, "c", "n", kLength - 1);
    }

    void expectNoFlags(const DependencyManager& m) const {
        EXPECT_THAT(m.getInError(), IsEmpty());
        EXPECT_THAT(m.getBlockedByError(), IsEmpty());
        EXPECT_THAT(m.getSuppressed(), IsEmpty());
        EXPECT_THAT(m.getSuppressedByDependency(), IsEmpty());
    }

    ChainSource chain{"c", kLength};
    DependencyManager manager;
};

// The chain enters through the vector form on an empty manager: the refresh
// runs first and finds nothing, then the leaf is created and its update
// brings in and updates every ancestor first.
TEST_F(MillionNodeChainTest, VectorFormBuildsTheChainAndUpdatesItRootFirst) {
    manager.refreshDependenciesAndUpdateNodes(std::vector<NodeInfo>{leaf()});
    EXPECT_EQ(linksNotUpdated(1), 0u);
    EXPECT_EQ(linksNotAsked(1), 0u);

    EXPECT_TRUE(wholeChain(manager.allNodes()));
    EXPECT_TRUE(wholeChain(manager.nodesOfType("c")));
    EXPECT_THAT(manager.nodesOfType("d"), IsEmpty());
    EXPECT_THAT(manager.unreferencedNodes(), IsEmpty()) << "no expansion has seen the chain yet";
    expectNoFlags(manager);

    // Nothing is pending any more: a whole pass asks every link for its
    // parent again, records the chain and updates none.
    manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(linksNotUpdated(1), 0u);
    EXPECT_EQ(linksNotAsked(2), 0u);
    EXPECT_TRUE(wholeChain(manager.allNodes()));
    EXPECT_TRUE(sameNodes(manager.unreferencedNodes(), {{"c", "n0"}}));
    EXPECT_TRUE(sameNodes(manager.unreferencedNodesOfType("c"), {{"c", "n0"}}));
    EXPECT_THAT(manager.unreferencedNodesOfType("d"), IsEmpty());
    expectNoFlags(manager);
}

TEST_F(MillionNodeChainTest, RefreshWithoutUpdateThenThePassOverTheType) {
    manager.notify(INodeListener::ModifyNode, leaf());
    manager.refreshDependencies();
    EXPECT_EQ(linksNotUpdated(0), 0u);
    EXPECT_EQ(linksNotAsked(1), 0u);
    EXPECT_TRUE(wholeChain(manager.allNodes()));
    EXPECT_TRUE(sameNodes(manager.unreferencedNodes(), {{"c", "n0"}}));

    manager.refreshDependenciesAndUpdateNodes("c");
    EXPECT_EQ(linksNotUpdated(1), 0u);
    EXPECT_EQ(linksNotAsked(2), 0u);
    expectNoFlags(manager);
}

// The root is stored and suppressed before the rest of the chain exists.
TEST_F(MillionNodeChainTest, SuppressedRootHoldsBackTheWholeChainUntilReleased) {
    manager.notify(INodeListener::ModifyNode, root());
    manager.suppress(root());
    manager.notify(INodeListener::ModifyNode, leaf());
    manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(linksNotUpdated(0), 0u);
    EXPECT_TRUE(sameNodes(manager.getSuppressed(), {{"c", root().name()}}));
    EXPECT_TRUE(chainBelowTheRoot(manager.getSuppressedByDependency()));
    EXPECT_THAT(manager.getInError(), IsEmpty());
    EXPECT_THAT(manager.getBlockedByError(), IsEmpty());

    manager.unsuppress(root());
    EXPECT_THAT(manager.getSuppressed(), IsEmpty());
    manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(linksNotUpdated(1), 0u);
    expectNoFlags(manager);
}

// Copies share the nodes (and their flags) but not their stores: the
// original can go, the copy can be moved and copied on, and each
// destruction leaves the others whole. The last manager to go, the
// fixture's, takes the whole chain with it.
TEST_F(MillionNodeChainTest, CopiesShareTheChainAndOutliveTheirSource) {
    auto original = std::make_unique<DependencyManager>();
    original->registerObjectSource("c", chain);
    original->notify(INodeListener::ModifyNode, leaf());
    original->refreshDependenciesAndUpdateNodes();
    ASSERT_EQ(linksNotUpdated(1), 0u);

    // A failure found through the copy shows through the original.
    auto copy = std::make_unique<DependencyManager>(*original);
    EXPECT_TRUE(wholeChain(copy->allNodes()));
    chain.failAt(kLength - 1);
    copy->notify(INodeListener::ModifyNode, root());
    copy->refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(linksNotUpdated(1, 2), 0u);
    EXPECT_TRUE(sameNodes(original->getInError(), {{"c", root().name()}}));
    EXPECT_TRUE(chainBelowTheRoot(original->getBlockedByError()));

    original.reset();
    EXPECT_TRUE(wholeChain(copy->allNodes()));
    EXPECT_TRUE(sameNodes(copy->unreferencedNodes(), {{"c", "n0"}}));

    DependencyManager moved(std::move(*copy));
    copy.reset();
    EXPECT_TRUE(chainBelowTheRoot(moved.getBlockedByError()));

    // Copy assignment replaces what the target held.
    manager.notify(INodeListener::ModifyNode, NodeInfo("c", "n1"));
    manager = moved;
    EXPECT_TRUE(wholeChain(manager.allNodes()));
    EXPECT_TRUE(sameNodes(manager.getInError(), {{"c", root().name()}}));
    EXPECT_TRUE(chainBelowTheRoot(manager.getBlockedByError()));
    EXPECT_THAT(manager.getSuppressed(), IsEmpty());
    EXPECT_THAT(manager.getSuppressedByDependency(), IsEmpty());
}

// The dump variable is set before the manager is made.
class MillionNodeChainDumpTest : public ::testing::Test {
protected:
    MillionNodeChainDumpTest() { manager.registerObjectSource("c", chain); }

    TempDir dir;
    std::filesystem::path dumpFile = dir / "chain.dump";
    ScopedEnv env{kDumpVariable, dumpFile.string()};
    ChainSource chain{"c", kLength};
    DependencyManager manager;
};

TEST_F(MillionNodeChainDumpTest, EveryLinkIsRecordedInChainOrder) {
    manager.notify(INodeListener::ModifyNode, NodeInfo("c", "n0"));
    manager.refreshDependencies();

    std::string record = "++++++++++++++++\nIn DependencyValidater::unreferencedNodes\n"
                         "++++++++++++++++\n";
    for (std::size_t i = 0; i < kLength; ++i) {
        record += "\nc/n" + std::to_string(i) + ":";
        if (i + 1 < kLength) {
            record += " c/n" + std::to_string(i + 1);
        }
    }
    record += "\n----------------\n";

    EXPECT_TRUE(sameNodes(manager.unreferencedNodes(), {{"c", "n0"}}));
    EXPECT_TRUE(sameBytes(readFile(dumpFile), record));
    EXPECT_TRUE(sameNodes(manager.unreferencedNodesOfType("c"), {{"c", "n0"}}));
    EXPECT_TRUE(sameBytes(readFile(dumpFile), record + record));
}

}  // namespace
