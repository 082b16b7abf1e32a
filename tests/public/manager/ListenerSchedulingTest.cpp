// Update listeners: which nodes a listener hears from depending on when it
// was registered, repeats and several types, when the listeners are told of
// an update, and how their answers decide the node's state.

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

// --- Which nodes a listener hears from ---------------------------------------------

enum class RegisteredWhen { BeforeNodes, AfterNodes, BetweenNodes };

// The parameter changes nothing but the moment of registration, so the three runs share one body
// and must end with identical calls.
class ListenerReachTest : public ::testing::TestWithParam<RegisteredWhen> {};

// job/a, job/b and task/c exist; the listener is registered for "job" before
// job/a is created, after all three, or between job/a and job/b.
TEST_P(ListenerReachTest, EveryNodeOfTheTypeIsReachedAndNoOther) {
    const RegisteredWhen when = GetParam();
    // Declared before the host and therefore destroyed after it, so the manager does not outlive a
    // listener registered with it. The other tests here keep the same order.
    RecordingListener listener;
    Host host({"job", "task"});
    // Exactly one of the three ifs runs for a given parameter, so the listener is registered once
    // per run.
    if (when == RegisteredWhen::BeforeNodes) {
        host.manager.registerUpdateListener("job", listener);
    }
    TestObject& a = host.create("job", "a");
    if (when == RegisteredWhen::BetweenNodes) {
        host.manager.registerUpdateListener("job", listener);
    }
    TestObject& b = host.create("job", "b");
    host.create("task", "c");
    if (when == RegisteredWhen::AfterNodes) {
        host.manager.registerUpdateListener("job", listener);
    }

    // The refresh has to come before the removals, because job/b must be updated while its node
    // still exists. Removing task/c as well gives the listener a deletion it must not hear of.
    host.manager.refreshDependenciesAndUpdateNodes();
    host.remove("task", "c");
    host.remove("job", "b");

    // ElementsAre checks count as well as order, so a node reached twice through a late
    // registration would fail here too.
    EXPECT_THAT(listener.updated, ElementsAre(&a, &b));
    EXPECT_THAT(listener.deleted, ElementsAre(&b));
}

INSTANTIATE_TEST_SUITE_P(ListenerScheduling, ListenerReachTest,
                         ::testing::Values(RegisteredWhen::BeforeNodes, RegisteredWhen::AfterNodes,
                                           RegisteredWhen::BetweenNodes),
                         [](const auto& info) {
                             // gtest needs a distinct name for each parameter. A new enumerator
                             // needs its own case: without one it falls through to Unknown, and
                             // two such values would clash.
                             switch (info.param) {
                                 case RegisteredWhen::BeforeNodes: return std::string("BeforeNodes");
                                 case RegisteredWhen::AfterNodes: return std::string("AfterNodes");
                                 case RegisteredWhen::BetweenNodes: return std::string("BetweenNodes");
                             }
                             return std::string("Unknown");
                         });

TEST(ListenerScheduling, ALateRegistrationChangesNothingElseAboutTheNodes) {
    RecordingListener listener;
    Host host;
    TestObject& a = host.create("job", "a");
    // The error leaves job/a both in error and pending, which gives the late registration some
    // state that it could wrongly disturb.
    a.answer = UpdateStatus(UpdateStatus::Error, "broken");
    host.manager.refreshDependenciesAndUpdateNodes();
    ASSERT_THAT(names(host.manager.getInError()), ElementsAre("job/a"));

    host.manager.registerUpdateListener("job", listener);

    // No refresh lies between the registration and this check, so a change in the list could come
    // from the registration alone.
    EXPECT_THAT(names(host.manager.getInError()), ElementsAre("job/a"));
    a.answer = UpdateStatus(UpdateStatus::Updated, "");
    // job/a is updated again without a modify because its failed update left it pending. The count
    // of 2 is the failed update plus this one, and the listener hears just the second, since it
    // was not registered during the first.
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(a.updates, 2) << "job/a stayed pending";
    EXPECT_THAT(listener.updated, ElementsAre(&a));
}

TEST(ListenerScheduling, TheSameListenerTwiceIsCalledOncePerUpdate) {
    RecordingListener listener;
    Host host;
    host.manager.registerUpdateListener("job", listener);
    TestObject& a = host.create("job", "a");
    // The first registration reaches job/a when the node is created; this one meets a stored node
    // that already has the listener.
    host.manager.registerUpdateListener("job", listener);

    host.manager.refreshDependenciesAndUpdateNodes();
    // Without the modify the second refresh would find nothing pending. Two updates must give two
    // entries; a listener held twice would record four, and two deletions instead of one.
    host.modify("job", "a");
    host.manager.refreshDependenciesAndUpdateNodes();
    host.remove("job", "a");

    EXPECT_THAT(listener.updated, ElementsAre(&a, &a));
    EXPECT_THAT(listener.deleted, ElementsAre(&a));
}

TEST(ListenerScheduling, OneListenerForTwoTypesHearsFromBoth) {
    RecordingListener listener;
    Host host({"job", "task"});
    host.manager.registerUpdateListener("job", listener);
    host.manager.registerUpdateListener("task", listener);
    TestObject& a = host.create("job", "a");
    TestObject& c = host.create("task", "c");

    host.manager.refreshDependenciesAndUpdateNodes();
    host.remove("task", "c");

    // Unordered, because the test makes no claim about which type is updated first.
    EXPECT_THAT(listener.updated, UnorderedElementsAre(&a, &c));
    EXPECT_THAT(listener.deleted, ElementsAre(&c));
}

TEST(ListenerScheduling, RegisteringMakesTheTypeKnownWithoutNodes) {
    RecordingListener listener;
    // A bare manager has no source, so the registration is the one thing that can make the type
    // known.
    DependencyManager manager;
    manager.registerUpdateListener("fresh", listener);

    // The empty string means that nothing was thrown. For an unknown type the same call fails with
    // an invalid type error.
    EXPECT_EQ(runtimeErrorOf([&] { manager.refreshDependenciesAndUpdateNodes("fresh"); }), "");
    EXPECT_THAT(manager.allNodes(), IsEmpty());
    EXPECT_THAT(listener.updated, IsEmpty());
}

// --- When listeners are told, and what their answers do -----------------------------------

struct AnswerCase {
    const char* name;
    UpdateStatus object;         // the object's answer
    UpdateStatus listener0;      // the answers of the two listeners
    UpdateStatus listener1;
    // False where the object's own answer already settles the update, so that the listeners'
    // answers must have no effect.
    bool listenersCalled;
    bool inError;
    // Independent of inError: the suppressed rows stay pending without being in error.
    bool pending;                // after the update
};

class ListenerAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ListenerAnswerTest, AnswersAreCombinedIntoTheNodesState) {
    const AnswerCase& c = GetParam();
    RecordingListener listeners[2];
    listeners[0].answer = c.listener0;
    listeners[1].answer = c.listener1;
    Host host;
    // The array index is not the order of registration, since listeners[1] goes in first. In the
    // row ErrorFromTheFirst the error thus comes from the listener registered last.
    host.manager.registerUpdateListener("job", listeners[1]);
    host.manager.registerUpdateListener("job", listeners[0]);
    TestObject& a = host.create("job", "a");
    a.answer = c.object;

    host.manager.refreshDependenciesAndUpdateNodes();

    // Both listeners are called or neither is: an error from one does not keep the other from
    // being asked. The counts must be read before the second refresh, which would call the
    // listeners of a pending node again.
    const std::size_t calls = c.listenersCalled ? 1 : 0;
    EXPECT_EQ(listeners[0].updated.size(), calls);
    EXPECT_EQ(listeners[1].updated.size(), calls);
    EXPECT_EQ(host.manager.getInError().size(), c.inError ? 1u : 0u);

    // Nothing is modified in between, so this refresh serves as a probe for the pending state:
    // job/a reaches 2 updates if it was left pending and stays at 1 otherwise.
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(a.updates, c.pending ? 2 : 1) << "a pending node is updated again";
}

// The object's answer that lets an update go on to the listeners. The first four rows share it, so
// they differ in the listeners' answers alone.
const UpdateStatus kUpdated(UpdateStatus::Updated, "");

// Two rows traced: Suppressed has answers 0 and 2, so both listeners are called and nothing is in
// error, yet the second refresh brings a.updates to 2. ObjectUnchanged has listeners ready to
// answer 4, which makes an error in the rows above, but they are not asked and the node ends
// neither in error nor pending.
INSTANTIATE_TEST_SUITE_P(
    ListenerScheduling, ListenerAnswerTest,
    ::testing::Values(
        AnswerCase{"UpdatedAndError", kUpdated, UpdateStatus(1, "A"), UpdateStatus(4, "B"), true,
                   true, true},
        AnswerCase{"ErrorFromTheFirst", kUpdated, UpdateStatus(4, "A"), UpdateStatus(0, ""), true,
                   true, true},
        AnswerCase{"Suppressed", kUpdated, UpdateStatus(0, "A"), UpdateStatus(2, "B"), true, false,
                   true},
        AnswerCase{"BothFine", kUpdated, UpdateStatus(1, ""), UpdateStatus(0, "note"), true, false,
                   false},
        AnswerCase{"ObjectUnchanged", UpdateStatus(0, "same"), UpdateStatus(4, "B"),
                   UpdateStatus(4, "B"), false, false, false},
        AnswerCase{"ObjectSuppressed", UpdateStatus(3, ""), UpdateStatus(4, "B"),
                   UpdateStatus(4, "B"), false, false, true},
        AnswerCase{"ObjectFailed", UpdateStatus(5, "E"), UpdateStatus(0, ""), UpdateStatus(0, ""),
                   false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Listeners that call back into the manager ------------------------------------------

TEST(ListenerScheduling, AListenerMayRegisterAnotherWhileItIsCalled) {
    RecordingListener listeners[2];
    Host host;
    listeners[0].onUpdated = [&](IUpdateable*) {
        // Runs while the manager is in the middle of calling the listeners of job/a, and again for
        // job/b, where it repeats a registration already made.
        host.manager.registerUpdateListener("job", listeners[1]);
        return UpdateStatus();
    };
    host.manager.registerUpdateListener("job", listeners[0]);
    TestObject& a = host.create("job", "a");
    TestObject& b = host.create("job", "b");

    host.manager.refreshDependenciesAndUpdateNodes();

    EXPECT_THAT(listeners[0].updated, ElementsAre(&a, &b));
    // Contains rather than ElementsAre: whether the new listener also hears of job/a, during whose
    // update it was added, is left open.
    EXPECT_THAT(listeners[1].updated, ::testing::Contains(&b))
        << "job/b was rescheduled before its update";
}

TEST(ListenerScheduling, AListenerMayDeleteNodesDuringTheUpdatePass) {
    RecordingListener listener;
    Host host;
    listener.onUpdated = [&](IUpdateable* object) {
        // The lambda is written before the reference a exists, so it looks the object up in the
        // source. The condition keeps the removals to the call for job/a; the later call for job/c
        // just answers.
        if (object == host.source.find("job", "a")) {
            host.remove("job", "a");  // the node being updated
            host.remove("job", "b");  // a node the pass has not reached yet
        }
        return UpdateStatus();
    };
    host.manager.registerUpdateListener("job", listener);
    TestObject& a = host.create("job", "a");
    TestObject& b = host.create("job", "b");
    TestObject& c = host.create("job", "c");

    host.manager.refreshDependenciesAndUpdateNodes();

    // These counters are read after the nodes of a and b are gone, so the test relies on the host
    // keeping removed objects alive. c.updates shows that the pass went on past both removals.
    EXPECT_EQ(a.updates, 1);
    EXPECT_EQ(b.updates, 0);
    EXPECT_EQ(c.updates, 1);
    EXPECT_THAT(listener.deleted, ElementsAre(&a, &b));
    EXPECT_THAT(names(host.manager.allNodes()), ElementsAre("job/c"));
    EXPECT_THAT(host.events.events,
                ElementsAre("CREATE job/a", "CREATE job/b", "CREATE job/c", "DELETE job/a",
                            "DELETE job/b"));
}

TEST(ListenerScheduling, ListenersOfANodeBlockedByItsParentAreNotCalled) {
    RecordingListener listener;
    Host host;
    host.manager.registerUpdateListener("job", listener);
    TestObject& parent = host.create("job", "parent");
    parent.answer = UpdateStatus(UpdateStatus::Error, "down");
    TestObject& child = host.create("job", "child", {NodeInfo("job", "parent")});

    host.manager.refreshDependenciesAndUpdateNodes();

    EXPECT_EQ(child.updates, 0);
    // Empty for two reasons: the child is held back by its parent, and the parent's own error ends
    // its update before the listeners are asked.
    EXPECT_THAT(listener.updated, IsEmpty());
}

}  // namespace
