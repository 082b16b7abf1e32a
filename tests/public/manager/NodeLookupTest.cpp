// Finding and creating nodes, as a host sees it through notify and the
// refresh: the not-found error text, nodes without an object (which a
// not-found handler allowed) and their replacement on every later lookup,
// against nodes with an object, which a lookup returns unchanged.

#include <support/ManagerTestSupport.h>

#include <depgraph/depgraph.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace managertest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// --- No object and no handler: the lookup fails ------------------------------------

struct NotFoundCase {
    const char* name;
    std::string type;  // the Host's source serves "job" only
    // The call under test. Each row picks its own way into the lookup, and all of them must fail
    // alike.
    std::function<void(DependencyManager&, const NodeInfo&)> lookUp;
};

class NotFoundTest : public ::testing::TestWithParam<NotFoundCase> {};

TEST_P(NotFoundTest, FailsWithTheExactTextAndCreatesNothing) {
    const NotFoundCase& c = GetParam();
    Host host;
    // The space in the name shows that it enters the message unquoted: for type job the text is
    // "No such updateable object ghost node of type job".
    const NodeInfo ghost(c.type, "ghost node");

    EXPECT_EQ(runtimeErrorOf([&] { c.lookUp(host.manager, ghost); }),
              "No such updateable object ghost node of type " + c.type);
    // The failure must come before the node is stored and before a CREATE event is logged, so both
    // records stay empty.
    EXPECT_THAT(host.manager.allNodes(), IsEmpty());
    EXPECT_THAT(host.events.events, IsEmpty());
}

// The task rows have no source to ask, while the job rows have one that does not know the object.
// The caller sees the same text in both situations.
INSTANTIATE_TEST_SUITE_P(
    NodeLookup, NotFoundTest,
    ::testing::Values(
        NotFoundCase{"ModifyWithoutSource", "task",
                     [](DependencyManager& m, const NodeInfo& n) {
                         m.notify(INodeListener::ModifyNode, n);
                     }},
        NotFoundCase{"CreateWithoutSource", "task",
                     [](DependencyManager& m, const NodeInfo& n) {
                         m.notify(INodeListener::CreateNode, n);
                     }},
        NotFoundCase{"ModifySourceAnswersNull", "job",
                     [](DependencyManager& m, const NodeInfo& n) {
                         m.notify(INodeListener::ModifyNode, n);
                     }},
        NotFoundCase{"CreateSourceAnswersNull", "job",
                     [](DependencyManager& m, const NodeInfo& n) {
                         m.notify(INodeListener::CreateNode, n);
                     }},
        NotFoundCase{"UpdateOfANamedNode", "job",
                     [](DependencyManager& m, const NodeInfo& n) {
                         // A refresh for named nodes has to look them up first, so an unknown name
                         // fails here just as it does in notify.
                         m.refreshDependenciesAndUpdateNodes(std::vector<NodeInfo>{n});
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NodeLookup, AFailedLookupLeavesTheStoredNodesAsTheyWere) {
    Host host;
    TestObject& a = host.create("job", "a");
    // Settles job/a, so that a later update could only mean that the failed lookup had made it
    // pending again.
    host.manager.refreshDependenciesAndUpdateNodes();

    EXPECT_EQ(runtimeErrorOf([&] { host.modify("job", "ghost"); }), noSuchObject("job", "ghost"));
    host.manager.refreshDependenciesAndUpdateNodes();

    EXPECT_THAT(names(host.manager.allNodes()), ElementsAre("job/a"));
    EXPECT_EQ(a.updates, 1);
}

// --- A handler accepts: a node without an object ------------------------------------

class NodeWithoutObjectTest : public ::testing::Test {
protected:
    NodeWithoutObjectTest() {
        // Must be in place before a test's first lookup; without an accepting handler, a modify of
        // an unknown object throws.
        host.manager.addUpdateableNotFoundErrorHandler(accepting);
        host.manager.registerUpdateListener("job", listener);
    }

    // The handler and the listener precede the host, so they are destroyed after the manager they
    // are registered with.
    TestNotFoundHandler accepting{true};
    RecordingListener listener;
    Host host;
};

TEST_F(NodeWithoutObjectTest, IsStoredAndCreatedOnce) {
    host.modify("job", "ghost");

    EXPECT_THAT(names(host.manager.allNodes()), ElementsAre("job/ghost"));
    // A modify of an unknown node also creates it, hence a CREATE event although no create was
    // notified. One lookup asks the source once, then the handler once.
    EXPECT_THAT(host.events.events, ElementsAre("CREATE job/ghost"));
    EXPECT_THAT(host.source.asked, ElementsAre("job/ghost"));
    EXPECT_THAT(accepting.asked, ElementsAre("job/ghost"));
}

TEST_F(NodeWithoutObjectTest, FailsItsUpdateWithoutTellingListenersAndIsDeletedWithNull) {
    host.modify("job", "ghost");

    host.manager.refreshDependenciesAndUpdateNodes();
    // With no object to update, the node ends in error, and the listener is not called for it.
    EXPECT_THAT(names(host.manager.getInError()), ElementsAre("job/ghost"));
    EXPECT_THAT(listener.updated, IsEmpty());

    host.remove("job", "ghost");
    // Deletion does reach the listener, unlike the failed update, and passes null for the missing
    // object. A listener must therefore expect null when it is told of a deletion.
    EXPECT_THAT(listener.deleted, ElementsAre(nullptr));
    EXPECT_THAT(host.manager.allNodes(), IsEmpty());
}

TEST_F(NodeWithoutObjectTest, EveryLaterLookupAsksTheSourcesAgainAndReplacesTheNode) {
    host.modify("job", "ghost");
    // The flag serves as a marker: it sits on the stored node, so its loss shows that the node was
    // replaced and not reused.
    host.manager.suppress(NodeInfo("job", "ghost"));
    ASSERT_THAT(names(host.manager.getSuppressed()), ElementsAre("job/ghost"));

    // This lookup finds a node without an object, so the source is asked again and a new node
    // takes the old one's place. That logs a second CREATE without a DELETE, and the store still
    // holds one node.
    host.modify("job", "ghost");

    EXPECT_THAT(host.source.asked, ElementsAre("job/ghost", "job/ghost"));
    EXPECT_THAT(host.events.events, ElementsAre("CREATE job/ghost", "CREATE job/ghost"));
    EXPECT_THAT(names(host.manager.allNodes()), ElementsAre("job/ghost"));
    EXPECT_THAT(host.manager.getSuppressed(), IsEmpty()) << "the replacement is a fresh node";
    EXPECT_THAT(listener.deleted, IsEmpty()) << "a replaced node is not reported as deleted";

    // CreateNode takes the same path as ModifyNode, which brings both counts from 2 to 3.
    host.manager.notify(INodeListener::CreateNode, NodeInfo("job", "ghost"));
    EXPECT_EQ(host.source.asked.size(), 3u);
    EXPECT_EQ(host.events.events.size(), 3u);
    EXPECT_THAT(names(host.manager.allNodes()), ElementsAre("job/ghost"));
}

TEST_F(NodeWithoutObjectTest, AReplacementPicksUpAnObjectThatHasAppeared) {
    host.modify("job", "late");
    // Added between two lookups: the first has to store a node without an object, and the second
    // finds the object and puts it into the replacement.
    TestObject& late = host.source.add("job", "late");
    host.modify("job", "late");

    host.manager.refreshDependenciesAndUpdateNodes();

    EXPECT_EQ(late.updates, 1);
    EXPECT_THAT(host.manager.getInError(), IsEmpty());
    // The listener was registered before either node existed, so the replacement must have
    // received it on creation.
    EXPECT_THAT(listener.updated, ElementsAre(&late));
}

// --- A node with an object is returned unchanged -----------------------------------------

TEST(NodeLookup, ANodeWithAnObjectIsFoundNotRecreated) {
    Host host;
    host.create("job", "a");
    // Again a marker on the stored node, this time one that has to survive the two lookups below.
    host.manager.suppress(NodeInfo("job", "a"));

    host.modify("job", "a");
    host.manager.notify(INodeListener::CreateNode, NodeInfo("job", "a"));

    // The single question comes from host.create. The modify and the repeated create find a node
    // with an object, so they neither ask the source nor log an event.
    EXPECT_THAT(host.source.asked, ElementsAre("job/a"));
    EXPECT_THAT(host.events.events, ElementsAre("CREATE job/a"));
    EXPECT_THAT(names(host.manager.getSuppressed()), ElementsAre("job/a"))
        << "the flags of the stored node are kept";
}

TEST(NodeLookup, ANewNodeGetsTheListenersOfItsTypeOnly) {
    RecordingListener jobListener;
    RecordingListener taskListener;
    Host host({"job", "task"});
    host.manager.registerUpdateListener("job", jobListener);
    host.manager.registerUpdateListener("task", taskListener);
    TestObject& a = host.create("job", "a");

    host.manager.refreshDependenciesAndUpdateNodes();
    host.remove("job", "a");

    EXPECT_THAT(jobListener.updated, ElementsAre(&a));
    EXPECT_THAT(jobListener.deleted, ElementsAre(&a));
    // The task listener is registered and its type is known to the host, so these lists stay empty
    // because of the type alone.
    EXPECT_THAT(taskListener.updated, IsEmpty());
    EXPECT_THAT(taskListener.deleted, IsEmpty());
}

}  // namespace
