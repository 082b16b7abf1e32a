// Nodes without an object are replaced by every lookup. These tests replace
// such nodes while the manager's own passes hold their addresses: from a
// change reporter, from the graph expansion (two children share such a
// parent) and from the update pass. Run under the address sanitizer, they
// show that no replaced node is used after it was released.

#include <support/ManagerTestSupport.h>

#include <depgraph/depgraph.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace managertest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

class ReplacedNodeTest : public ::testing::Test {
protected:
    ReplacedNodeTest() {
        host.manager.addUpdateableNotFoundErrorHandler(accepting);
        host.manager.registerUpdateListener("job", listener);
    }

    TestNotFoundHandler accepting{true};
    RecordingListener listener;
    Host host;
};

TEST_F(ReplacedNodeTest, AReporterReplacesANodeTwiceDuringARefresh) {
    host.modify("job", "ghost");
    FunctionReporter reporter([&] {
        host.modify("job", "ghost");
        host.modify("job", "ghost");
    });
    host.manager.registerChangeReporter(reporter);

    host.manager.refreshDependenciesAndUpdateNodes();
    host.manager.refreshDependenciesAndUpdateNodes();

    EXPECT_EQ(host.events.events.size(), 5u);
    EXPECT_THAT(names(host.manager.allNodes()), ElementsAre("job/ghost"));
    EXPECT_THAT(names(host.manager.getInError()), ElementsAre("job/ghost"));
    EXPECT_THAT(names(host.manager.unreferencedNodes()), ElementsAre("job/ghost"));
    EXPECT_THAT(listener.deleted, IsEmpty());
}

TEST_F(ReplacedNodeTest, ChildrenSharingAParentWithoutObjectSurviveEveryPass) {
    // "p" sorts before the children, so the walks meet the parent first and
    // then replace it once per child.
    host.create("job", "x1", {NodeInfo("job", "p")});
    host.create("job", "x2", {NodeInfo("job", "p")});

    for (int refresh = 0; refresh < 2; ++refresh) {
        host.manager.refreshDependenciesAndUpdateNodes();

        EXPECT_THAT(names(host.manager.allNodes()), ElementsAre("job/p", "job/x1", "job/x2"));
        EXPECT_THAT(names(host.manager.getInError()), ElementsAre("job/p"));
        EXPECT_THAT(names(host.manager.getBlockedByError()), ElementsAre("job/x1", "job/x2"));
        // In the first expansion job/p is only reached through the children.
        // In the second the stored job/p is walked on its own, before the
        // children's lookups replace it, so a vertex nobody names stands for
        // it as well; which replacement the graph keeps is not asserted.
        const std::vector<std::string> unreferenced = names(host.manager.unreferencedNodes());
        if (refresh == 0) {
            EXPECT_THAT(unreferenced, UnorderedElementsAre("job/x1", "job/x2"));
        } else {
            EXPECT_THAT(unreferenced, ::testing::IsSupersetOf({"job/x1", "job/x2"}));
        }
    }
    host.manager.refreshDependenciesAndUpdateNodes(
        std::vector<NodeInfo>{NodeInfo("job", "x1"), NodeInfo("job", "p"), NodeInfo("job", "x1")});
    EXPECT_THAT(names(host.manager.getBlockedByError()), ElementsAre("job/x1", "job/x2"));
    EXPECT_THAT(listener.updated, IsEmpty());
}

TEST_F(ReplacedNodeTest, AParentThatGainsAnObjectUnblocksItsChildren) {
    TestObject& x1 = host.create("job", "x1", {NodeInfo("job", "p")});
    TestObject& x2 = host.create("job", "x2", {NodeInfo("job", "p")});
    host.manager.refreshDependenciesAndUpdateNodes();
    ASSERT_THAT(names(host.manager.getBlockedByError()), ElementsAre("job/x1", "job/x2"));

    TestObject& p = host.source.add("job", "p");
    host.manager.refreshDependenciesAndUpdateNodes();

    EXPECT_EQ(p.updates, 1);
    EXPECT_EQ(x1.updates, 1);
    EXPECT_EQ(x2.updates, 1);
    EXPECT_THAT(host.manager.getInError(), IsEmpty());
    EXPECT_THAT(host.manager.getBlockedByError(), IsEmpty());
}

}  // namespace
