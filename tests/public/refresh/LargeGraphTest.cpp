// Graphs whose size or shape punishes a naive walk: a very long chain (deep
// recursion would overflow the stack) and a narrow graph of many layers
// where every node depends on the whole layer above (the number of paths
// grows exponentially with the depth).

#include <support/RefreshTestSupport.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using refresh_test::ChainSource;
using refresh_test::FunctionReporter;
using refresh_test::Host;
using refresh_test::kUnderAsan;
using refresh_test::names;
using refresh_test::TestObject;
using refresh_test::Watchdog;
using ::testing::IsEmpty;

// Fewer under the address sanitizer, which makes every node several times
// more expensive; still far deeper than any call stack.
constexpr std::size_t kChainLength = kUnderAsan ? 50000 : 1000000;

// Checks that every link was updated `times` times and, in the latest pass,
// after its parent.
void expectChainUpdatedRootFirst(const ChainSource& chain, int times) {
    std::size_t wrongCount = 0;
    std::size_t wrongOrder = 0;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (chain.link(i).updates != times) {
            ++wrongCount;
        }
        if (i + 1 < chain.size() && chain.link(i).tick <= chain.link(i + 1).tick) {
            ++wrongOrder;
        }
    }
    EXPECT_EQ(wrongCount, 0u) << "links not updated exactly " << times << " times";
    EXPECT_EQ(wrongOrder, 0u) << "links updated before their parent";
}

TEST(LargeGraphTest, VeryLongChainIsRefreshedAndUpdatedWithoutDeepRecursion) {
    DependencyManager manager;
    ChainSource chain("c", kChainLength);
    manager.registerObjectSource("c", chain);
    const NodeInfo root("c", ChainSource::name(kChainLength - 1));
    bool modifyRoot = false;
    FunctionReporter reporter([&] {
        if (modifyRoot) {
            manager.notify(INodeListener::ModifyNode, root);
        }
    });
    manager.registerChangeReporter(reporter);
    manager.notify(INodeListener::ModifyNode, NodeInfo("c", "n0"));

    manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(manager.nodesOfType("c").size(), kChainLength);
    expectChainUpdatedRootFirst(chain, 1);
    std::size_t askedOnce = 0;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        askedOnce += chain.link(i).parentRequests == 1 ? 1 : 0;
    }
    EXPECT_EQ(askedOnce, kChainLength);
    EXPECT_EQ(manager.unreferencedNodes().size(), 1u);

    // The root is reported changed and now fails: the whole chain becomes
    // pending again, the root is asked once and blocks every other link.
    modifyRoot = true;
    chain.failAt(kChainLength - 1);
    manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(chain.link(kChainLength - 1).updates, 2);
    EXPECT_EQ(chain.link(kChainLength - 1).parentRequests, 2);
    std::size_t calledAgain = 0;
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        calledAgain += chain.link(i).updates == 1 ? 0 : 1;
    }
    EXPECT_EQ(calledAgain, 0u);
    EXPECT_EQ(manager.getBlockedByError().size(), kChainLength - 1);
    const std::vector<NodeInfo> inError = manager.getInError();
    ASSERT_EQ(inError.size(), 1u);
    EXPECT_EQ(inError[0].name(), root.name());
}

// Layer 0 has three roots; every node of layer k > 0 depends on all three
// nodes of layer k-1. Only the bottom layer is reported.
class LayeredGraphTest : public ::testing::Test {
protected:
    static constexpr int kLayers = 40;
    static constexpr int kWidth = 3;

    static std::string name(int layer, int index) {
        return "L" + std::to_string(100 + layer) + "_" + std::to_string(index);
    }

    LayeredGraphTest() {
        for (int layer = 0; layer < kLayers; ++layer) {
            for (int i = 0; i < kWidth; ++i) {
                std::vector<NodeInfo> parents;
                if (layer > 0) {
                    for (int p = 0; p < kWidth; ++p) {
                        parents.emplace_back("t", name(layer - 1, p));
                    }
                }
                objects.push_back(&host.add("t", name(layer, i), parents));
            }
        }
        for (int i = 0; i < kWidth; ++i) {
            host.modify("t", name(kLayers - 1, i));
        }
    }

    TestObject& at(int layer, int index) { return *objects[static_cast<std::size_t>(layer * kWidth + index)]; }

    // Every test here takes milliseconds; a walk along every path would not
    // end. The limit is far above what a loaded machine makes of those
    // milliseconds, so only such a walk reaches it.
    Watchdog watchdog{std::chrono::seconds(600), "a layered-graph test"};
    Host host;
    std::vector<TestObject*> objects;
};

TEST_F(LayeredGraphTest, EveryObjectIsAskedOnceAndUpdatedOnceAfterItsParents) {
    host.manager.refreshDependenciesAndUpdateNodes();
    ASSERT_EQ(host.manager.allNodes().size(), static_cast<std::size_t>(kLayers * kWidth));
    for (TestObject* object : objects) {
        EXPECT_EQ(object->parentRequests, 1) << object->label;
        EXPECT_EQ(object->updates, 1) << object->label;
    }
    // Layer by layer: every node of a layer is updated before any of the next.
    ASSERT_EQ(host.order.size(), objects.size());
    std::vector<int> layerOf;
    for (const std::string& label : host.order) {
        layerOf.push_back(std::stoi(label.substr(3, 3)) - 100);
    }
    EXPECT_TRUE(std::is_sorted(layerOf.begin(), layerOf.end()));
    EXPECT_EQ(names(host.manager.unreferencedNodes()).size(), static_cast<std::size_t>(kWidth));
}

TEST_F(LayeredGraphTest, FailingRootIsAskedOncePerPassAndBlocksEveryDescendant) {
    TestObject& root = at(0, 0);
    root.answer = UpdateStatus(UpdateStatus::Error, "root fails");
    root.onUpdate = [&root]() -> UpdateStatus {
        if (root.updates > 10) {  // asked along every path: stop early
            throw std::runtime_error("failing root asked over and over");
        }
        return root.answer;
    };

    for (int pass = 1; pass <= 2; ++pass) {
        host.manager.refreshDependenciesAndUpdateNodes();
        EXPECT_EQ(root.updates, pass);
        EXPECT_EQ(at(0, 1).updates, 1);
        EXPECT_EQ(at(0, 2).updates, 1);
        EXPECT_EQ(host.manager.getBlockedByError().size(),
                  static_cast<std::size_t>((kLayers - 1) * kWidth));
        EXPECT_THAT(names(host.manager.getInError()), ::testing::ElementsAre("t/" + name(0, 0)));
        for (int layer = 1; layer < kLayers; ++layer) {
            for (int i = 0; i < kWidth; ++i) {
                EXPECT_EQ(at(layer, i).updates, 0) << name(layer, i);
            }
        }
    }

    // The root recovers: one more pass updates everything below it once.
    root.answer = UpdateStatus(UpdateStatus::Updated, "");
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(root.updates, 3);
    EXPECT_THAT(host.manager.getBlockedByError(), IsEmpty());
    EXPECT_THAT(host.manager.getInError(), IsEmpty());
    for (int layer = 1; layer < kLayers; ++layer) {
        for (int i = 0; i < kWidth; ++i) {
            EXPECT_EQ(at(layer, i).updates, 1) << name(layer, i);
        }
    }
}

// A change at one root makes every node below it pending; the other roots
// stay as they are.
TEST_F(LayeredGraphTest, ChangeAtOneRootReachesEveryDescendantOnce) {
    host.manager.refreshDependenciesAndUpdateNodes();
    host.modify("t", name(0, 1));
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(at(0, 0).updates, 1);
    EXPECT_EQ(at(0, 1).updates, 2);
    EXPECT_EQ(at(0, 2).updates, 1);
    for (int layer = 1; layer < kLayers; ++layer) {
        for (int i = 0; i < kWidth; ++i) {
            EXPECT_EQ(at(layer, i).updates, 2) << name(layer, i);
            EXPECT_EQ(at(layer, i).parentRequests, 2) << name(layer, i);
        }
    }
}

// The same shape with a suppressed root: every descendant is held back, and
// released with the root.
TEST_F(LayeredGraphTest, SuppressedRootHoldsBackEveryDescendant) {
    host.manager.refreshDependencies();
    host.manager.suppress(NodeInfo("t", name(0, 2)));
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(host.manager.getSuppressedByDependency().size(),
              static_cast<std::size_t>((kLayers - 1) * kWidth));
    EXPECT_EQ(host.order.size(), 2u);  // the other two roots

    host.manager.unsuppress(NodeInfo("t", name(0, 2)));
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_THAT(host.manager.getSuppressedByDependency(), IsEmpty());
    for (TestObject* object : objects) {
        EXPECT_EQ(object->updates, 1) << object->label;
    }
}

}  // namespace
