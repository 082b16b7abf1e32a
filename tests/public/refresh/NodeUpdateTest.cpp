// One node's update inside a pass: what its object's and listeners' answers
// do to the node and to its children, blocking by a failed parent, nodes
// without objects, and how often a node is worked on within one pass.

#include <support/RefreshTestSupport.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using refresh_test::Host;
using refresh_test::infos;
using refresh_test::names;
using refresh_test::RecordingListener;
using refresh_test::runtimeErrorOf;
using refresh_test::TestNotFoundHandler;
using refresh_test::TestObject;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// A parent a/p whose object gives `objectAnswer`, with a listener of type
// "a" that gives `listenerAnswer`, and a child b/c. Two passes; the second
// one has no changes.
struct AnswerCase {
    const char* name;
    int objectAnswer;
    int listenerAnswer;
    bool listenerCalled;
    bool inError;
    bool staysPending;  // the parent's object is asked again by the next pass
    bool childBlocked;
    bool childSuppressedByDependency;
};

class NodeAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(NodeAnswerTest, AnswerDecidesListenersErrorPendingAndTheChild) {
    const AnswerCase& row = GetParam();
    Host host({"a", "b"});
    TestObject& parent = host.add("a", "p");
    parent.answer = UpdateStatus(row.objectAnswer, "object says");
    TestObject& child = host.add("b", "c", {NodeInfo("a", "p")});
    RecordingListener listener;
    listener.answer = UpdateStatus(row.listenerAnswer, "listener says");
    host.manager.registerUpdateListener("a", listener);
    host.modify("b", "c");

    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(parent.updates, 1);
    if (row.listenerCalled) {
        EXPECT_THAT(listener.updated, ElementsAre(&parent));
    } else {
        EXPECT_THAT(listener.updated, IsEmpty());
    }
    const std::vector<std::string> parentOnly{"a/p"};
    const std::vector<std::string> childOnly{"b/c"};
    const std::vector<std::string> none;
    EXPECT_EQ(names(host.manager.getInError()), row.inError ? parentOnly : none);
    EXPECT_EQ(names(host.manager.getBlockedByError()), row.childBlocked ? childOnly : none);
    EXPECT_EQ(names(host.manager.getSuppressedByDependency()),
              row.childSuppressedByDependency ? childOnly : none);
    EXPECT_THAT(host.manager.getSuppressed(), IsEmpty());
    const bool childRuns = !row.childBlocked && !row.childSuppressedByDependency;
    EXPECT_EQ(child.updates, childRuns ? 1 : 0);

    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(parent.updates, row.staysPending ? 2 : 1);
    EXPECT_EQ(listener.updated.size(),
              static_cast<std::size_t>(row.listenerCalled ? parent.updates : 0));
    EXPECT_EQ(child.updates, childRuns ? 1 : 0);
    EXPECT_EQ(names(host.manager.getInError()), row.inError ? parentOnly : none);
    EXPECT_EQ(names(host.manager.getBlockedByError()), row.childBlocked ? childOnly : none);
}

INSTANTIATE_TEST_SUITE_P(
    NodeUpdate, NodeAnswerTest,
    ::testing::Values(
        //          name                  obj lis called error pending blocked suppDep
        AnswerCase{"NothingChanged",        0, 0, false, false, false, false, false},
        AnswerCase{"UpdatedListenerFine",   1, 0, true,  false, false, false, false},
        AnswerCase{"UpdatedListenerUpdated",1, 1, true,  false, false, false, false},
        AnswerCase{"UpdatedListenerHolds",  1, 2, true,  false, true,  false, true},
        AnswerCase{"UpdatedListenerFails",  1, 4, true,  true,  true,  true,  false},
        AnswerCase{"Suppressed",            2, 0, false, false, true,  false, true},
        AnswerCase{"UpdatedAndSuppressed",  3, 0, false, false, true,  false, true},
        AnswerCase{"Error",                 4, 0, false, true,  true,  true,  false},
        AnswerCase{"UpdatedAndError",       5, 0, false, true,  true,  true,  false},
        AnswerCase{"SuppressedAndError",    6, 0, false, true,  true,  true,  true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NodeUpdateTest, BlockedChildIsNotCalledKeepsItsErrorFlagAndRecoversWithItsParent) {
    Host host;
    TestObject& parent = host.add("t", "parent");
    TestObject& child = host.add("t", "child", infos("t", {"parent"}));
    child.answer = UpdateStatus(UpdateStatus::Error, "child fails");
    host.modify("t", "child");
    host.manager.refreshDependenciesAndUpdateNodes();
    ASSERT_THAT(names(host.manager.getInError()), ElementsAre("t/child"));

    // The parent breaks; the child would now succeed but is not asked.
    parent.answer = UpdateStatus(UpdateStatus::Error, "parent fails");
    child.answer = UpdateStatus(UpdateStatus::Updated, "");
    host.modify("t", "parent");
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(parent.updates, 2);
    EXPECT_EQ(child.updates, 1);
    EXPECT_THAT(names(host.manager.getInError()), ElementsAre("t/child", "t/parent"));
    EXPECT_THAT(names(host.manager.getBlockedByError()), ElementsAre("t/child"));

    // Still broken: the parent is tried again, the child stays blocked.
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(parent.updates, 3);
    EXPECT_EQ(child.updates, 1);
    EXPECT_THAT(names(host.manager.getBlockedByError()), ElementsAre("t/child"));

    // Recovered without any report: both are pending still, both are updated.
    parent.answer = UpdateStatus(UpdateStatus::Updated, "");
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(parent.updates, 4);
    EXPECT_EQ(child.updates, 2);
    EXPECT_THAT(host.manager.getInError(), IsEmpty());
    EXPECT_THAT(host.manager.getBlockedByError(), IsEmpty());

    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(parent.updates, 4);
    EXPECT_EQ(child.updates, 2);
}

// A failing parent shared by many children (and a grandchild reaching it
// twice) is asked once per pass, whichever form the pass takes; every
// descendant ends blocked.
struct PassForm {
    const char* name;
    std::function<void(DependencyManager&)> run;
};

class SharedFailingParentTest : public ::testing::TestWithParam<PassForm> {};

TEST_P(SharedFailingParentTest, ParentIsAskedOncePerPass) {
    Host host;
    TestObject& parent = host.add("t", "p");
    parent.answer = UpdateStatus(UpdateStatus::Error, "broken");
    for (const char* name : {"c1", "c2", "c3", "c4"}) {
        host.add("t", name, infos("t", {"p"}));
        host.modify("t", name);
    }
    host.add("t", "g", infos("t", {"c1", "c2", "p", "c3"}));
    host.modify("t", "g");

    for (int pass = 1; pass <= 2; ++pass) {
        GetParam().run(host.manager);
        EXPECT_EQ(parent.updates, pass);
        EXPECT_THAT(names(host.manager.getBlockedByError()),
                    ElementsAre("t/c1", "t/c2", "t/c3", "t/c4", "t/g"));
        EXPECT_THAT(names(host.manager.getInError()), ElementsAre("t/p"));
    }
    EXPECT_EQ(host.order, std::vector<std::string>(2, "t/p"));
}

INSTANTIATE_TEST_SUITE_P(
    NodeUpdate, SharedFailingParentTest,
    ::testing::Values(
        PassForm{"WholeStore", [](DependencyManager& m) { m.refreshDependenciesAndUpdateNodes(); }},
        PassForm{"Type", [](DependencyManager& m) { m.refreshDependenciesAndUpdateNodes("t"); }},
        PassForm{"Vector",
                 [](DependencyManager& m) {
                     m.refreshDependenciesAndUpdateNodes(
                         infos("t", {"g", "c4", "c3", "c2", "c1", "g", "p"}));
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NodeUpdateTest, VectorNamingANodeTwiceUpdatesItOnce) {
    Host host;
    TestObject& fine = host.add("t", "fine");
    TestObject& failing = host.add("t", "failing");
    failing.answer = UpdateStatus(UpdateStatus::Error, "");
    host.modify("t", "fine");
    host.modify("t", "failing");

    host.manager.refreshDependenciesAndUpdateNodes(infos("t", {"fine", "failing", "fine", "failing"}));
    EXPECT_EQ(fine.updates, 1);
    EXPECT_EQ(failing.updates, 1);
    EXPECT_THAT(names(host.manager.getInError()), ElementsAre("t/failing"));
}

// A node without an object (a handler accepted that) fails every update and
// stays pending: a child reported later is blocked by it too.
TEST(NodeUpdateTest, NodeWithoutObjectIsInErrorEveryPass) {
    Host host;
    TestNotFoundHandler handler(true);
    host.manager.addUpdateableNotFoundErrorHandler(handler);
    host.modify("t", "ghost");

    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_THAT(names(host.manager.getInError()), ElementsAre("t/ghost"));

    TestObject& child = host.add("t", "child", infos("t", {"ghost"}));
    host.modify("t", "child");
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_THAT(names(host.manager.getInError()), ElementsAre("t/ghost"));
    EXPECT_THAT(names(host.manager.getBlockedByError()), ElementsAre("t/child"));
    EXPECT_EQ(child.updates, 0);

    // The object turns up and is reported: the node is replaced by one with
    // the object, which is updated, and the child with it.
    TestObject& ghost = host.add("t", "ghost");
    host.modify("t", "ghost");
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(ghost.updates, 1);
    EXPECT_EQ(child.updates, 1);
    EXPECT_THAT(host.manager.getInError(), IsEmpty());
    EXPECT_THAT(host.manager.getBlockedByError(), IsEmpty());
}

// Nodes named only in the vector are created after the refresh: the update
// pass fetches their parents, creating what is missing, parents first.
TEST(NodeUpdateTest, VectorOfNewNodesFetchesTheirAncestryInThePass) {
    Host host;
    TestObject& fresh = host.add("t", "fresh", infos("t", {"up"}));
    TestObject& up = host.add("t", "up", infos("t", {"top"}));
    host.add("t", "top");

    host.manager.refreshDependenciesAndUpdateNodes(infos("t", {"fresh"}));
    EXPECT_THAT(host.eventsOf("CREATE"), ElementsAre("t/fresh", "t/up", "t/top"));
    EXPECT_THAT(host.order, ElementsAre("t/top", "t/up", "t/fresh"));
    EXPECT_EQ(fresh.parentRequests, 1);
    EXPECT_EQ(up.parentRequests, 1);

    // From now on they are ordinary stored nodes.
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(fresh.parentRequests, 2);
    EXPECT_THAT(host.order, ElementsAre("t/top", "t/up", "t/fresh"));
}

// The ancestry of a new node named in the vector is cyclic: the pass ends
// with the cycle error instead of looping; nodes updated before keep their
// state.
TEST(NodeUpdateTest, VectorOfNewNodeWithCyclicAncestryThrowsTheCycleError) {
    Host host;
    TestObject& before = host.add("t", "before");
    host.add("t", "x", infos("t", {"y"}));
    host.add("t", "y", infos("t", {"x"}));

    const std::string error = runtimeErrorOf(
        [&] { host.manager.refreshDependenciesAndUpdateNodes(infos("t", {"before", "x"})); });
    EXPECT_THAT(error, StartsWith("Dag has cycles"));
    EXPECT_THAT(error, HasSubstr("t/x\n"));
    EXPECT_THAT(error, HasSubstr("t/y\n"));
    EXPECT_EQ(before.updates, 1);
    EXPECT_EQ(host.updates("t", "x"), 0);
    EXPECT_EQ(host.updates("t", "y"), 0);

    // before is no longer pending; the next refresh meets the cycle in its
    // expansion and fails before any update.
    EXPECT_THAT(runtimeErrorOf([&] { host.manager.refreshDependenciesAndUpdateNodes(); }),
                StartsWith("Dag has cycles"));
    EXPECT_EQ(before.updates, 1);
}

TEST(NodeUpdateTest, VectorOfNewSelfLoopingNodeThrowsTheCycleError) {
    Host host;
    host.add("t", "x", infos("t", {"x"}));
    const std::string error =
        runtimeErrorOf([&] { host.manager.refreshDependenciesAndUpdateNodes(infos("t", {"x"})); });
    EXPECT_THAT(error, StartsWith("Dag has cycles"));
    EXPECT_THAT(error, HasSubstr("t/x"));
    EXPECT_EQ(host.updates("t", "x"), 0);
}

}  // namespace
