// A parent without an object (accepted by a not-found handler) is replaced
// at every lookup, also by the lookups of an update pass. The child whose
// kept list then names the successor still names a parent: in incremental
// mode as in full mode it is not reported unreferenced, and a pruner of
// unreferenced nodes leaves it alone.
#include <support/TestHost.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testhost::FunctionPruner;
using testhost::TestNotFoundHandler;
using testhost::TestSource;
using ::testing::ElementsAre;

struct GhostHost {
    explicit GhostHost(bool incremental) : handler(true) {
        source.add("t", "child", {NodeInfo("t", "ghost")});
        manager.setIncrementalRefresh(incremental);
        manager.registerObjectSource("t", source);
        manager.addUpdateableNotFoundErrorHandler(handler);
        manager.notify(INodeListener::CreateNode, NodeInfo("t", "child"));
    }
    TestSource source;
    TestNotFoundHandler handler;
    DependencyManager manager;
};

class ReplacedParentTest : public ::testing::TestWithParam<bool> {};

TEST_P(ReplacedParentTest, TheSuccessorIsStillNamedByTheChild) {
    GhostHost host(GetParam());
    host.manager.refreshDependencies();
    // The update pass looks t/ghost up again, which replaces it.
    host.manager.refreshDependenciesAndUpdateNodes(
        std::vector<NodeInfo>{NodeInfo("t", "ghost"), NodeInfo("t", "child")});
    host.manager.refreshDependencies();
    EXPECT_THAT(host.manager.unreferencedNodes(), ElementsAre(NodeInfo("t", "child")));
}

TEST_P(ReplacedParentTest, APrunerOfUnreferencedNodesKeepsTheSuccessor) {
    GhostHost host(GetParam());
    int removals = 0;
    FunctionPruner pruner([&] {
        bool removed = false;
        for (const NodeInfo& node : host.manager.unreferencedNodesOfType("t")) {
            if (node.name() == "ghost") {
                host.manager.notify(INodeListener::DeleteNode, node);
                ++removals;
                removed = true;
            }
        }
        return removed;
    });
    host.manager.registerUnreferencedPruner("t", pruner);
    host.manager.refreshDependencies();
    host.manager.refreshDependenciesAndUpdateNodes(
        std::vector<NodeInfo>{NodeInfo("t", "ghost"), NodeInfo("t", "child")});
    host.manager.refreshDependencies();
    EXPECT_EQ(removals, 0);
    EXPECT_THAT(host.manager.allNodes(), ElementsAre(NodeInfo("t", "child"), NodeInfo("t", "ghost")));
}

INSTANTIATE_TEST_SUITE_P(Modes, ReplacedParentTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Incremental" : "Full");
                         });

}  // namespace
