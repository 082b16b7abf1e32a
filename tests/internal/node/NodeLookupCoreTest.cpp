// The manager's node lookup seen from inside: node() and getExistingNode()
// return addresses, nodeInfoToVector() converts lists, nodeToInfo() names an
// address, canIgnoreNoUpdateableForNode() asks the not-found handlers; and a
// node replaced while its address is held stays usable until the public
// operation that replaced it returns.

#include <depgraph/internal/core/ManagerCore.h>

#include <support/ManagerTestSupport.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace managertest;
using depgraph::ManagerCore;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks the core's node lookup by comparing the addresses it returns with what the store, the
// logged events and the source's record of asked keys show. A test seeds the source, calls the
// core and then reads these records, so an unexpected creation or an extra question to the source
// shows up as an extra entry. The last two tests make their lookups inside a change reporter,
// because a refresh is still running there while the addresses of replaced or removed nodes are
// held.
class CoreTest : public ::testing::Test {
protected:
    CoreTest() {
        core.registerObjectSource("job", source);
        core.registrations().setLogger(&events);
    }

    // Members are destroyed in reverse order, so the core goes first, while the source and the
    // logger registered with it still exist.
    TestSource source;
    RecordingEventLogger events;
    ManagerCore core;
};

// --- node() ---------------------------------------------------------------------------

TEST_F(CoreTest, NodeCreatesAPendingNodeWithTheObjectAndTheGivenPrimaryFlag) {
    TestObject& a = source.add("job", "a");

    DependencyNode* node = core.node(NodeInfo("job", "a", false));

    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->updateable(), &a);
    EXPECT_FALSE(node->isPrimary());
    EXPECT_TRUE(node->isPending());
    EXPECT_THAT(events.events, ElementsAre("CREATE job/a"));
    // The same address comes back, so node() stored the node it created.
    EXPECT_EQ(core.getExistingNode("job", "a"), node);
}

TEST_F(CoreTest, NodeReturnsAStoredNodeWithAnObjectUnchanged) {
    source.add("job", "a");
    DependencyNode* first = core.node(NodeInfo("job", "a", false));
    // Leaves a mark on the node; finding it again below shows that the second lookup kept the
    // node's state.
    first->suppress();

    DependencyNode* second = core.node(NodeInfo("job", "a", true));

    EXPECT_EQ(second, first);
    EXPECT_FALSE(second->isPrimary()) << "the primary flag of the NodeInfo is not read";
    EXPECT_TRUE(second->isSuppressed());
    EXPECT_THAT(events.events, ElementsAre("CREATE job/a"));
    // One question for two lookups: the stored node already had its object, so the source was not
    // asked again.
    EXPECT_THAT(source.asked, ElementsAre("job/a"));
}

TEST_F(CoreTest, NodeGivesANewNodeTheListenersRegisteredForItsType) {
    RecordingListener listeners[2];
    RecordingListener other;
    source.add("job", "a");
    // Registered in reverse on purpose. The expected list runs by address, &listeners[0] before
    // &listeners[1], so registration order would fail the check. An array is used because its
    // elements have a defined address order.
    core.registerUpdateListener("job", listeners[1]);
    core.registerUpdateListener("job", listeners[0]);
    core.registerUpdateListener("task", other);

    DependencyNode* node = core.node(NodeInfo("job", "a"));

    EXPECT_THAT(node->scheduledListeners(), ElementsAre(&listeners[0], &listeners[1]));
}

TEST_F(CoreTest, ANodeCreatedBeforeAListenerIsRescheduledWithIt) {
    RecordingListener listener;
    source.add("job", "a");
    DependencyNode* node = core.node(NodeInfo("job", "a"));
    ASSERT_THAT(node->scheduledListeners(), IsEmpty());

    // Registration also reaches nodes already in the store, not just those created later.
    core.registerUpdateListener("job", listener);

    EXPECT_THAT(node->scheduledListeners(), ElementsAre(&listener));
    EXPECT_TRUE(node->isPending());
}

// --- getExistingNode() ---------------------------------------------------------------

TEST_F(CoreTest, GetExistingNodeOfAnUnknownTypeIsNullAndMakesTheTypeKnown) {
    // The baseline: the type is still unknown, so the refresh throws. Without it, the empty error
    // text after the lookup would not show that the lookup made the difference.
    EXPECT_EQ(runtimeErrorOf([&] { core.refreshDependenciesAndUpdateNodes("ghost"); }),
              invalidType("ghost"));

    EXPECT_EQ(core.getExistingNode("ghost", "n"), nullptr);

    EXPECT_EQ(runtimeErrorOf([&] { core.refreshDependenciesAndUpdateNodes("ghost"); }), "");
    EXPECT_THAT(core.queries().allNodes(), IsEmpty());
    EXPECT_THAT(events.events, IsEmpty());
    EXPECT_THAT(source.asked, IsEmpty());
}

TEST_F(CoreTest, GetExistingNodeOfAMissingNameIsNullAndCreatesNothing) {
    source.add("job", "a");
    DependencyNode* a = core.node(NodeInfo("job", "a"));

    EXPECT_EQ(core.getExistingNode("job", "a"), a);
    EXPECT_EQ(core.getExistingNode("job", "b"), nullptr);
    // "jo" is a prefix of the registered type "job", so a type has to match in its whole length.
    EXPECT_EQ(core.getExistingNode("jo", "a"), nullptr);
    EXPECT_THAT(names(core.queries().allNodes()), ElementsAre("job/a"));
}

// --- nodeInfoToVector() -------------------------------------------------------------

TEST_F(CoreTest, NodeInfoToVectorOfNothingIsEmpty) {
    EXPECT_THAT(core.nodeInfoToVector({}), IsEmpty());
    EXPECT_THAT(events.events, IsEmpty());
}

// The parameter says whether "a" is already stored before the list is converted.
class NodeInfoToVectorTest : public CoreTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NodeInfoToVectorTest, KeepsOrderAndRepeatsAndCreatesEachNodeOnce) {
    const bool storedBefore = GetParam();
    source.add("job", "a");
    source.add("job", "b");
    if (storedBefore) {
        core.node(NodeInfo("job", "a"));
        // Drops the CREATE event of the preparation, so that the checks below see the events of
        // the conversion alone.
        events.events.clear();
    }

    // "a" repeats both next to itself and after "b". Four entries give four results, with places
    // 0, 1 and 3 holding one address, and at most two nodes are created, in order of first
    // appearance.
    const std::vector<DependencyNode*> nodes = core.nodeInfoToVector(
        {NodeInfo("job", "a"), NodeInfo("job", "a"), NodeInfo("job", "b"), NodeInfo("job", "a")});

    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[0], core.getExistingNode("job", "a"));
    EXPECT_EQ(nodes[1], nodes[0]);
    EXPECT_EQ(nodes[2], core.getExistingNode("job", "b"));
    EXPECT_EQ(nodes[3], nodes[0]);
    if (storedBefore) {
        EXPECT_THAT(events.events, ElementsAre("CREATE job/b"));
    } else {
        EXPECT_THAT(events.events, ElementsAre("CREATE job/a", "CREATE job/b"));
    }
}

INSTANTIATE_TEST_SUITE_P(NodeLookup, NodeInfoToVectorTest, ::testing::Bool(),
                         [](const auto& info) {
                             return info.param ? std::string("Stored") : std::string("New");
                         });

TEST_F(CoreTest, NodeInfoToVectorStopsAtTheFirstNodeThatCannotBeFound) {
    source.add("job", "a");
    // "c" has an object, so its absence at the end shows that the conversion stopped at "ghost".
    // "a" was created before the failure and stays stored: nothing is rolled back.
    source.add("job", "c");

    EXPECT_EQ(runtimeErrorOf([&] {
                  core.nodeInfoToVector(
                      {NodeInfo("job", "a"), NodeInfo("job", "ghost"), NodeInfo("job", "c")});
              }),
              noSuchObject("job", "ghost"));
    EXPECT_THAT(names(core.queries().allNodes()), ElementsAre("job/a"));
}

// --- nodeToInfo() ------------------------------------------------------------------------

TEST_F(CoreTest, NodeToInfoNamesStoredNodesAndNothingElse) {
    source.add("job", "a");
    source.add("task", "b");
    // One source serves both types, so the two nodes differ by the type they were requested with.
    core.registerObjectSource("task", source);
    DependencyNode* a = core.node(NodeInfo("job", "a", false));
    DependencyNode* b = core.node(NodeInfo("task", "b"));

    const NodeInfo none = core.queries().nodeToInfo(nullptr);
    EXPECT_EQ(none.type(), "");
    EXPECT_EQ(none.name(), "");
    EXPECT_FALSE(none.isPrimary()) << "a default NodeInfo";

    EXPECT_EQ(core.queries().nodeToInfo(a).type(), "job");
    EXPECT_EQ(core.queries().nodeToInfo(a).name(), "a");
    EXPECT_EQ(core.queries().nodeToInfo(b).type(), "task");
    EXPECT_EQ(core.queries().nodeToInfo(b).name(), "b");

    // The address of something that was never a node gets the same empty type as null does.
    int unrelated = 0;
    EXPECT_EQ(core.queries().nodeToInfo(reinterpret_cast<const DependencyNode*>(&unrelated)).type(), "");
}

// --- canIgnoreNoUpdateableForNode() ----------------------------------------------------

struct IgnoreCase {
    const char* name;
    std::vector<bool> answers;  // of the handlers, in registration order
    bool ignored;
    std::size_t asked;          // how many handlers were asked
};

class CanIgnoreTest : public CoreTest, public ::testing::WithParamInterface<IgnoreCase> {};

TEST_P(CanIgnoreTest, AsksTheHandlersInOrderUntilOneAccepts) {
    const IgnoreCase& c = GetParam();
    // The core is given references to the handlers, so each is allocated on its own and keeps its
    // address when the vector grows.
    std::vector<std::unique_ptr<TestNotFoundHandler>> handlers;
    for (bool answer : c.answers) {
        handlers.push_back(std::make_unique<TestNotFoundHandler>(answer));
        core.registrations().addUpdateableNotFoundErrorHandler(*handlers.back());
    }

    EXPECT_EQ(core.registrations().canIgnoreNoUpdateableForNode(NodeInfo("job", "x")), c.ignored);

    std::size_t asked = 0;
    for (const auto& handler : handlers) {
        asked += handler->asked.size();
    }
    EXPECT_EQ(asked, c.asked);
    // The total equals c.asked and each of the first c.asked handlers was asked once, so later
    // ones were not asked. For {true, false} the total is 1 and handler 0 accounts for it.
    for (std::size_t i = 0; i < c.asked; ++i) {
        EXPECT_THAT(handlers[i]->asked, ElementsAre("job/x")) << "handler " << i;
    }
    EXPECT_THAT(core.queries().allNodes(), IsEmpty());
    EXPECT_THAT(source.asked, IsEmpty()) << "a query over the handlers only";
}

INSTANTIATE_TEST_SUITE_P(
    NodeLookup, CanIgnoreTest,
    ::testing::Values(IgnoreCase{"NoHandler", {}, false, 0},
                      IgnoreCase{"OneRefuses", {false}, false, 1},
                      IgnoreCase{"OneAccepts", {true}, true, 1},
                      IgnoreCase{"SecondAccepts", {false, true}, true, 2},
                      IgnoreCase{"FirstAccepts", {true, false}, true, 1},
                      IgnoreCase{"AllRefuse", {false, false, false}, false, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Replaced nodes stay alive for the operation ---------------------------------------

TEST_F(CoreTest, AReplacedNodeStaysUsableUntilTheOperationReturns) {
    // "ghost" has no object; an accepting handler lets node() return a node for it instead of
    // throwing.
    TestNotFoundHandler accepting(true);
    core.registrations().addUpdateableNotFoundErrorHandler(accepting);
    DependencyNode* first = nullptr;
    DependencyNode* second = nullptr;
    DependencyNode* third = nullptr;
    bool firstStillReadable = false;
    FunctionReporter reporter([&] {
        first = core.node(NodeInfo("job", "ghost"));
        // A stored node without an object is replaced by the next lookup, unlike one with an
        // object, which is returned unchanged. The notification below replaces it once more, which
        // makes three CREATE events.
        second = core.node(NodeInfo("job", "ghost"));
        core.notify(INodeListener::ModifyNode, NodeInfo("job", "ghost"));
        third = core.getExistingNode("job", "ghost");
        // Reading the replaced nodes is what the address sanitizer checks.
        firstStillReadable = first->isPending() && !first->hasUpdateable() && second->isPending();
        EXPECT_EQ(core.queries().nodeToInfo(first).name(), "ghost") << "a replaced node keeps its identity";
        EXPECT_EQ(core.queries().nodeToInfo(second).name(), "ghost");
    });
    core.registrations().registerChangeReporter(reporter);

    core.refreshDependenciesAndUpdateNodes();

    EXPECT_TRUE(firstStillReadable);
    // After the refresh only the pointer values are compared; first and second are no longer read.
    // They differ because all three nodes were alive together, so no address could be reused.
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    EXPECT_NE(first, third);
    EXPECT_EQ(core.getExistingNode("job", "ghost"), third);
    EXPECT_THAT(events.events,
                ElementsAre("CREATE job/ghost", "CREATE job/ghost", "CREATE job/ghost"));
    // Acceptance by the handler does not keep the node off the error list.
    EXPECT_THAT(names(core.queries().getInError()), ElementsAre("job/ghost"));
}

TEST_F(CoreTest, ARemovedNodeLosesItsIdentityButStaysUsableUntilTheOperationReturns) {
    RecordingListener listener;
    core.registerUpdateListener("job", listener);
    source.add("job", "a");
    DependencyNode* removed = nullptr;
    // Starts with non-empty values, so the empty ones expected later must come from nodeToInfo().
    NodeInfo afterRemoval("x", "y");
    bool readable = false;
    FunctionReporter reporter([&] {
        removed = core.node(NodeInfo("job", "a"));
        // Only the node goes: the source keeps the object of "a", which is why the listener's
        // record can be compared with source.find() at the end.
        core.notify(INodeListener::DeleteNode, NodeInfo("job", "a"));
        afterRemoval = core.queries().nodeToInfo(removed);
        // Read here and kept in a local, because the removed node may not be read once the refresh
        // has returned.
        readable = removed->hasUpdateable();
    });
    core.registrations().registerChangeReporter(reporter);

    core.refreshDependencies();

    EXPECT_EQ(afterRemoval.type(), "");
    EXPECT_EQ(afterRemoval.name(), "");
    EXPECT_TRUE(readable);
    EXPECT_EQ(core.getExistingNode("job", "a"), nullptr);
    EXPECT_THAT(listener.deleted, ElementsAre(source.find("job", "a")));
}

}  // namespace
