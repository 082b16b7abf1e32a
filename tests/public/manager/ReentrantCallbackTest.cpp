// Host callbacks that call back into the manager in the middle of its own
// walks: removing the node being visited, removing every node, moving the
// manager away, assigning to it or refreshing it again. None of this may
// crash or corrupt the store (these tests are meant for the asan preset as
// much as for the plain build).
#include <support/ManagerTestSupport.h>

#include <depgraph/depgraph.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace managertest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// job/a <- job/b <- job/c (c depends on b, b on a), plus job/d on its own.
class ReentrantCallbackTest : public ::testing::Test {
protected:
    ReentrantCallbackTest()
        : a(host.create("job", "a")),
          b(host.create("job", "b", {NodeInfo("job", "a")})),
          c(host.create("job", "c", {NodeInfo("job", "b")})),
          d(host.create("job", "d")) {}

    Host host;
    TestObject& a;
    TestObject& b;
    TestObject& c;
    TestObject& d;
};

TEST_F(ReentrantCallbackTest, AnObjectRemovingItselfDuringItsUpdate) {
    b.onUpdate = [&] {
        host.remove("job", "b");
        return UpdateStatus(UpdateStatus::Updated, "");
    };
    host.manager.refreshDependenciesAndUpdateNodes();

    // job/c still names job/b as its parent, so its update creates job/b
    // afresh, whose update removes it once more.
    EXPECT_EQ(b.updates, 2);
    EXPECT_EQ(c.updates, 1);
    EXPECT_EQ(d.updates, 1) << "the walk goes on past the removed node";
    EXPECT_THAT(names(host.manager.allNodes()), ElementsAre("job/a", "job/c", "job/d"));
    EXPECT_EQ(std::count(host.events.events.begin(), host.events.events.end(), "DELETE job/b"), 2);
}

TEST_F(ReentrantCallbackTest, AnObjectRemovingEveryNodeDuringItsUpdate) {
    a.onUpdate = [&] {
        for (const NodeInfo& node : host.manager.allNodes()) {
            host.manager.notify(INodeListener::DeleteNode, node);
        }
        return UpdateStatus(UpdateStatus::Updated, "");
    };
    host.manager.refreshDependenciesAndUpdateNodes();

    EXPECT_THAT(host.manager.allNodes(), IsEmpty());
    EXPECT_EQ(a.updates, 1);
    EXPECT_EQ(d.updates, 0);
}

TEST_F(ReentrantCallbackTest, ParentRequestsAndCreationEventsThatRemoveNodes) {
    // During the expansion: job/c removes job/d while its parents are asked
    // for, and the event logger removes job/a when job/x is created.
    c.parents.push_back(NodeInfo("job", "x"));
    host.source.add("job", "x");
    c.onGetParents = [&] { host.remove("job", "d"); };
    host.events.onEvent = [&](const std::string& event, const std::string&,
                              const std::string& name) {
        if (event == "CREATE" && name == "x") {
            host.remove("job", "a");
        }
    };
    host.manager.refreshDependenciesAndUpdateNodes();

    // job/a is created again as a parent of job/b.
    EXPECT_THAT(names(host.manager.allNodes()), ElementsAre("job/a", "job/b", "job/c", "job/x"));
    EXPECT_EQ(d.updates, 0);
    EXPECT_EQ(c.updates, 1);
}

TEST_F(ReentrantCallbackTest, NodesAddedAndRemovedDuringAWalkAreVisitedInNameOrder) {
    // While the walk over job/* updates job/a, new nodes come and go on both
    // sides of it: those after job/a are visited in name order, a removed
    // one is not, and one before job/a waits for the next pass.
    std::vector<std::string> order;
    TestObject* added[4] = {};
    const char* addedNames[4] = {"0", "e", "f", "g"};
    a.onUpdate = [&] {
        for (int i = 0; i < 4; ++i) {
            added[i] = &host.create("job", addedNames[i]);
        }
        host.remove("job", "f");
        host.create("job", "h").onUpdate = [&] {
            order.push_back("h");
            return UpdateStatus(UpdateStatus::Updated, "");
        };
        host.remove("job", "e");
        host.create("job", "e");
        return UpdateStatus(UpdateStatus::Updated, "");
    };
    for (TestObject* object : {&b, &c, &d}) {
        object->onUpdate = [&order, object] {
            order.push_back(object->label);
            return UpdateStatus(UpdateStatus::Updated, "");
        };
    }

    host.manager.refreshDependenciesAndUpdateNodes();

    EXPECT_THAT(order, ElementsAre("job/b", "job/c", "job/d", "h"));
    EXPECT_EQ(added[0]->updates, 0) << "added before the walk's place";
    EXPECT_EQ(added[1]->updates, 1) << "removed and added again after the walk's place";
    EXPECT_EQ(added[2]->updates, 0) << "removed before the walk got there";
    EXPECT_EQ(added[3]->updates, 1);
    EXPECT_THAT(names(host.manager.allNodes()),
                ElementsAre("job/0", "job/a", "job/b", "job/c", "job/d", "job/e", "job/g", "job/h"));
}

TEST_F(ReentrantCallbackTest, AListenerMovingTheManagerAway) {
    RecordingListener listener;
    host.manager.registerUpdateListener("job", listener);
    std::unique_ptr<DependencyManager> taken;
    listener.onUpdated = [&](IUpdateable*) {
        if (!taken) {
            taken = std::make_unique<DependencyManager>(std::move(host.manager));
        }
        return UpdateStatus();
    };
    host.manager.refreshDependenciesAndUpdateNodes();

    ASSERT_TRUE(taken);
    EXPECT_THAT(names(taken->allNodes()), ElementsAre("job/a", "job/b", "job/c", "job/d"));
    EXPECT_EQ(d.updates, 1) << "the pass in progress finished on the moved state";
    EXPECT_THAT(host.manager.allNodes(), IsEmpty());
}

TEST_F(ReentrantCallbackTest, AssigningToARunningManagerIsRefused) {
    DependencyManager other;
    b.onUpdate = [&] {
        EXPECT_THROW(host.manager = other, std::logic_error);
        EXPECT_THROW(host.manager = DependencyManager(), std::logic_error);
        return UpdateStatus(UpdateStatus::Updated, "");
    };
    host.manager.refreshDependenciesAndUpdateNodes();

    EXPECT_EQ(c.updates, 1);
    EXPECT_THAT(names(host.manager.allNodes()), ElementsAre("job/a", "job/b", "job/c", "job/d"));
}

TEST_F(ReentrantCallbackTest, ARefreshInsideARefreshIsRefused) {
    DependencyManager copy(host.manager);
    FunctionReporter reporter([&] { host.manager.refreshDependencies(); });
    FunctionReporter copyReporter([&] { copy.refreshDependenciesAndUpdateNodes(); });
    host.manager.registerChangeReporter(reporter);
    EXPECT_THROW(host.manager.refreshDependenciesAndUpdateNodes(), std::logic_error);

    // The refusal left nothing behind: refreshes work again, and a copy
    // sharing the nodes is refused the same way.
    DependencyManager fresh(copy);
    fresh.registerChangeReporter(copyReporter);
    EXPECT_THROW(fresh.refreshDependencies(), std::logic_error);
    copy.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(c.updates, 1);
}

}  // namespace

namespace {

// Draws the graph and asks why for every node, from inside a lookup.
struct QueryingHandler : IUpdateableNotFoundErrorHandler {
    explicit QueryingHandler(DependencyManager& manager) : manager(manager) {}
    bool canIgnoreNoUpdateable(const NodeInfo&) const override {
        std::ostringstream dot;
        manager.writeDot(dot);
        for (const NodeInfo& node : manager.allNodes()) {
            causes += manager.getBlockingCauses(node).size();
        }
        ++calls;
        return true;
    }
    DependencyManager& manager;
    mutable int calls = 0;
    mutable std::size_t causes = 0;
};

// The handler runs while job/e's new parent list is being looked up: its
// entries are not parents yet, and the queries that follow recorded lists
// must not take them for nodes.
TEST_F(ReentrantCallbackTest, QueriesFromALookupInTheMiddleOfAParentList) {
    QueryingHandler handler(host.manager);
    host.manager.addUpdateableNotFoundErrorHandler(handler);
    host.create("job", "e", {NodeInfo("job", "a"), NodeInfo("job", "missing")});
    host.manager.refreshDependenciesAndUpdateNodes();

    EXPECT_GE(handler.calls, 1);
    EXPECT_EQ(handler.causes, 0u);
    const std::vector<NodeInfo> all = host.manager.allNodes();
    EXPECT_NE(std::find(all.begin(), all.end(), NodeInfo("job", "missing")), all.end());
    // job/missing has no object, so job/e is blocked by it.
    EXPECT_THAT(host.manager.getBlockingCauses(NodeInfo("job", "e")),
                ElementsAre(NodeInfo("job", "missing")));
}

}  // namespace
