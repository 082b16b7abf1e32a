// notify: what ModifyNode, CreateNode and DeleteNode do to the node store,
// the primary flag a creation event sets, implementation nodes and unknown
// event values, the guard that admits only deletions while pruners run, and
// what a failing listener or event logger leaves behind.

#include <support/ManagerTestSupport.h>

#include <depgraph/depgraph.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace managertest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr INodeListener::Event kModify = INodeListener::ModifyNode;
constexpr INodeListener::Event kCreate = INodeListener::CreateNode;
constexpr INodeListener::Event kDelete = INodeListener::DeleteNode;
// Not one of the three events, but a value the enumeration can hold.
constexpr INodeListener::Event kUnknown = static_cast<INodeListener::Event>(3);

// The switch has no default, so a value outside the three enumerators, such as kUnknown, falls
// through to the last return. The result becomes part of test names, which is why it contains
// letters only.
std::string eventName(INodeListener::Event event) {
    switch (event) {
        case INodeListener::ModifyNode: return "Modify";
        case INodeListener::CreateNode: return "Create";
        case INodeListener::DeleteNode: return "Delete";
    }
    return "Unknown";
}

// --- Pending ----------------------------------------------------------------------

struct PendingCase {
    const char* name;
    // Empty means nothing is sent, which gives the baseline: a second refresh alone must not
    // update the object again.
    std::optional<INodeListener::Event> between;  // sent between the two refreshes
    // A running total that includes the update from the first refresh. So 1 means the second
    // refresh skipped the object and 2 means the event made its node pending.
    int updates;                                  // of the object after both
};

class PendingTest : public ::testing::TestWithParam<PendingCase> {};

// Each case refreshes, perhaps sends one event, and refreshes again. The first refresh uses up the
// pending state a new node starts with, so a second update can come only from the event in
// between. For Modify the count goes 1, then 2; for an unknown value it stays at 1.
TEST_P(PendingTest, ModifyAndCreateMarkAStoredNodePending) {
    const PendingCase& c = GetParam();
    Host host;
    TestObject& a = host.create("job", "a");
    host.manager.refreshDependenciesAndUpdateNodes();
    ASSERT_EQ(a.updates, 1) << "a new node is pending";

    if (c.between) {
        host.manager.notify(*c.between, NodeInfo("job", "a"));
    }
    host.manager.refreshDependenciesAndUpdateNodes();

    EXPECT_EQ(a.updates, c.updates);
    // One CREATE in total: a CreateNode event for a node that is already stored marks it pending
    // but neither creates nor logs it again.
    EXPECT_THAT(host.events.events, ElementsAre("CREATE job/a"));
}

INSTANTIATE_TEST_SUITE_P(ChangeNotification, PendingTest,
                         ::testing::Values(PendingCase{"NoEvent", std::nullopt, 1},
                                           PendingCase{"Modify", kModify, 2},
                                           PendingCase{"Create", kCreate, 2},
                                           PendingCase{"Unknown", kUnknown, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Primary flag ------------------------------------------------------------------

struct Report {
    INodeListener::Event event;
    bool primary;
};

// One history of reports for job/a. The first report creates the node and gives it its flag, and a
// second one meets the stored node, where CreateNode overwrites the flag and ModifyNode leaves it
// alone.
struct PrimaryCase {
    const char* name;
    std::vector<Report> reports;  // sent for job/a, in order
    bool primary;                 // the node's primary flag afterwards
};

class PrimaryTest : public ::testing::TestWithParam<PrimaryCase> {};

// The primary flag shows in the passes over the whole store and over a type,
// which skip a node without it; a pass over a named list updates it anyway.
TEST_P(PrimaryTest, CreateSetsThePrimaryFlagModifyKeepsIt) {
    const PrimaryCase& c = GetParam();
    Host host;
    // This only makes the object available to the manager. No node exists until the first report,
    // so that report decides how the node is created.
    TestObject& a = host.source.add("job", "a");
    for (const Report& report : c.reports) {
        host.manager.notify(report.event, NodeInfo("job", "a", report.primary));
    }
    // Even the cases with two reports log a single creation, which shows that the second report
    // changed the stored node instead of replacing it.
    EXPECT_THAT(host.events.events, ElementsAre("CREATE job/a"));

    // For a primary node the first pass does the update and leaves nothing pending for the pass
    // over the type, so the total is 1 and not 2. A node without the flag must be passed over by
    // both and stay at 0.
    host.manager.refreshDependenciesAndUpdateNodes();
    host.manager.refreshDependenciesAndUpdateNodes("job");
    EXPECT_EQ(a.updates, c.primary ? 1 : 0);

    // The skipped non-primary node is still pending, so naming it takes the count from 0 to 1. A
    // primary node was already brought up to date and stays at 1.
    host.manager.refreshDependenciesAndUpdateNodes(std::vector<NodeInfo>{NodeInfo("job", "a")});
    EXPECT_EQ(a.updates, 1) << "a named node is updated, primary or not";
}

INSTANTIATE_TEST_SUITE_P(
    ChangeNotification, PrimaryTest,
    ::testing::Values(
        PrimaryCase{"CreatePrimary", {{kCreate, true}}, true},
        PrimaryCase{"CreateNotPrimary", {{kCreate, false}}, false},
        PrimaryCase{"ModifyCreatesWithTheGivenFlag", {{kModify, false}}, false},
        PrimaryCase{"CreateRaisesTheFlagOfAStoredNode", {{kCreate, false}, {kCreate, true}}, true},
        PrimaryCase{"CreateLowersTheFlagOfAStoredNode", {{kCreate, true}, {kCreate, false}}, false},
        PrimaryCase{"ModifyLeavesANonPrimaryNode", {{kCreate, false}, {kModify, true}}, false},
        PrimaryCase{"ModifyLeavesAPrimaryNode", {{kCreate, true}, {kModify, false}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Deletion -------------------------------------------------------------------------

class DeleteTest : public ::testing::Test {
public:
    // Both listeners and the logger write to the same journal, so a test can check the order of
    // calls across them and not just that each was called.
    DeleteTest() {
        for (int i = 0; i < 2; ++i) {
            // The index is captured by value because the callback runs long after the loop
            // variable is gone.
            listeners[i].onDeleted = [this, i](IUpdateable*) {
                journal.push_back("listener" + std::to_string(i) + " deleted");
            };
            manager.registerUpdateListener("job", listeners[i]);
        }
        manager.registerObjectSource("job", source);
        manager.setLogger(&logger);
    }

    // Adds the object before reporting it, because the manager asks the source for it while
    // handling the report. The new node is left pending, as nothing is refreshed here. If the
    // report throws, the object stays in the source, so a later report can still find it.
    TestObject& create(const std::string& name) {
        TestObject& object = source.add("job", name);
        manager.notify(kModify, NodeInfo("job", name));
        return object;
    }

    // The members are public so that the arrange functions of the failure cases, which are not
    // part of the fixture, can reach them. The order matters too: the logger is built from the
    // journal, and the manager comes last so that it is destroyed before the source, listeners and
    // logger registered with it.
    Journal journal;
    JournalEventLogger logger{journal};
    RecordingListener listeners[2];
    TestSource source;
    DependencyManager manager;
};

TEST_F(DeleteTest, TellsEveryListenerThenLogsAndRemovesTheNode) {
    TestObject& a = create("a");
    create("b");

    manager.notify(kDelete, NodeInfo("job", "a"));

    EXPECT_THAT(journal, ElementsAre("CREATE job/a", "CREATE job/b", "listener0 deleted",
                                     "listener1 deleted", "DELETE job/a"));
    // Comparing addresses shows that the listeners receive the very object the source handed out.
    EXPECT_THAT(listeners[0].deleted, ElementsAre(&a));
    EXPECT_THAT(listeners[1].deleted, ElementsAre(&a));
    EXPECT_THAT(names(manager.allNodes()), ElementsAre("job/b"));
    EXPECT_THAT(listeners[0].updated, IsEmpty());
}

TEST_F(DeleteTest, OfAMissingNodeDoesNothing) {
    create("a");
    journal.clear();

    // The two reports miss in different ways: the first has a known type and an unknown name, the
    // second a known name under a type nothing was registered for.
    manager.notify(kDelete, NodeInfo("job", "missing"));
    manager.notify(kDelete, NodeInfo("other", "a"));

    EXPECT_THAT(journal, IsEmpty());
    // The single entry comes from creating job/a. A deletion that finds no node does not turn to
    // the source for an object.
    EXPECT_THAT(source.asked, ElementsAre("job/a"));
    EXPECT_THAT(names(manager.allNodes()), ElementsAre("job/a"));
}

TEST_F(DeleteTest, ALaterReportCreatesAFreshPendingNode) {
    TestObject& a = create("a");
    manager.refreshDependenciesAndUpdateNodes();
    manager.notify(kDelete, NodeInfo("job", "a"));
    ASSERT_THAT(manager.allNodes(), IsEmpty());
    EXPECT_EQ(runtimeErrorOf([&] { manager.refreshDependenciesAndUpdateNodes("job"); }), "")
        << "the type stays known";

    // The source still holds the same object, already updated once. The new node is pending
    // regardless of that, so the count reaches 2, and the source is asked a second time because
    // the deleted node is not reused.
    manager.notify(kModify, NodeInfo("job", "a"));
    manager.refreshDependenciesAndUpdateNodes();

    EXPECT_EQ(a.updates, 2);
    EXPECT_THAT(source.asked, ElementsAre("job/a", "job/a"));
    EXPECT_THAT(journal, ElementsAre("CREATE job/a", "listener0 deleted", "listener1 deleted",
                                     "DELETE job/a", "CREATE job/a"));
}

// What a failure during a creation or a deletion leaves behind.
struct DeleteFailureCase {
    const char* name;
    // Runs after the setup nodes are created and the journal is cleared, so a logger told to throw
    // on CREATE does not break the setup itself.
    std::function<void(DeleteTest&)> arrange;  // job/a and job/b exist before
    INodeListener::Event event;
    const char* node;
    std::vector<std::string> nodesAfter;
    std::vector<std::string> journalAfter;  // after the two CREATEs
};

// Takes the fixture from DeleteTest and adds only the parameter, since DeleteTest is already a
// full test fixture and TestWithParam would bring in a second one.
class DeleteFailureTest : public DeleteTest,
                          public ::testing::WithParamInterface<DeleteFailureCase> {};

TEST_P(DeleteFailureTest, TheFailurePropagatesAndTheNodeStaysAsItWas) {
    const DeleteFailureCase& c = GetParam();
    create("a");
    create("b");
    journal.clear();
    // Known to the source but not reported, so that the creation case gets past the object lookup
    // and fails in the logger.
    source.add("job", "c");
    c.arrange(*this);

    EXPECT_NE(runtimeErrorOf([&] { manager.notify(c.event, NodeInfo("job", c.node)); }), "");

    EXPECT_EQ(names(manager.allNodes()), c.nodesAfter);
    EXPECT_EQ(journal, c.journalAfter);
}

struct DeleteFailureCases {
    static std::vector<DeleteFailureCase> all() {
        auto throwingListener = [](DeleteTest& t) {
            // Replaces the callback the fixture installed for this listener. Its journal entry is
            // written before the throw, which proves that the listener was reached.
            t.listeners[0].onDeleted = [&t](IUpdateable*) {
                t.journal.push_back("listener0 throws");
                throw std::runtime_error("listener refused");
            };
        };
        // The expected journals show how far each operation got. When listener0 throws, listener1
        // is not told and nothing is logged. When the logger throws on DELETE, both listeners have
        // been told already, yet the node remains, so removal must come after logging. When it
        // throws on CREATE, job/c is not left in the store.
        return {
            {"ListenerThrowsOnDelete", throwingListener, kDelete, "a", {"job/a", "job/b"},
             {"listener0 throws"}},
            {"LoggerThrowsOnDelete", [](DeleteTest& t) { t.logger.throwOn = "DELETE"; }, kDelete,
             "a", {"job/a", "job/b"}, {"listener0 deleted", "listener1 deleted"}},
            {"LoggerThrowsOnCreate", [](DeleteTest& t) { t.logger.throwOn = "CREATE"; }, kModify,
             "c", {"job/a", "job/b"}, {}},
        };
    }
};

INSTANTIATE_TEST_SUITE_P(ChangeNotification, DeleteFailureTest,
                         ::testing::ValuesIn(DeleteFailureCases::all()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeleteTest, ANodeKeptByAFailedDeletionCanBeDeletedLater) {
    create("a");
    logger.throwOn = "DELETE";
    EXPECT_NE(runtimeErrorOf([&] { manager.notify(kDelete, NodeInfo("job", "a")); }), "");
    logger.throwOn.clear();
    journal.clear();

    // The retry starts from the beginning, so listeners that heard of the failed deletion are told
    // a second time.
    manager.notify(kDelete, NodeInfo("job", "a"));

    EXPECT_THAT(journal, ElementsAre("listener0 deleted", "listener1 deleted", "DELETE job/a"));
    EXPECT_THAT(manager.allNodes(), IsEmpty());
}

TEST_F(DeleteTest, ANodeWhoseCreationFailedIsCreatedByTheNextReport) {
    logger.throwOn = "CREATE";
    // The helper adds the object to the source before the report fails, which is why the next
    // report needs no second add.
    EXPECT_NE(runtimeErrorOf([&] { create("a"); }), "");
    logger.throwOn.clear();

    manager.notify(kModify, NodeInfo("job", "a"));

    EXPECT_THAT(names(manager.allNodes()), ElementsAre("job/a"));
    EXPECT_THAT(journal, ElementsAre("CREATE job/a"));
}

// --- Implementation nodes and unknown events ------------------------------------------

struct IgnoredCase {
    INodeListener::Event event;
    bool implementation;
    bool whilePruning;
};

// Joins the parts that apply: {kModify, true, true} gives "ModifyImplementationWhilePruning" and
// {kUnknown, false, false} gives just "Unknown". Names must stay unique within the suite, so a new
// field in the case needs a part here too.
std::string ignoredCaseName(const ::testing::TestParamInfo<IgnoredCase>& info) {
    return eventName(info.param.event) + (info.param.implementation ? "Implementation" : "") +
           (info.param.whilePruning ? "WhilePruning" : "");
}

class IgnoredEventTest : public ::testing::TestWithParam<IgnoredCase> {};

// The event names job/a (stored, up to date) or job/new (not stored); it
// must change neither.
TEST_P(IgnoredEventTest, HasNoEffect) {
    const IgnoredCase& c = GetParam();
    Host host;
    RecordingListener listener;
    host.manager.registerUpdateListener("job", listener);
    TestObject& a = host.create("job", "a");
    TestObject& fresh = host.source.add("job", "new");
    // Brings job/a up to date with one update, so a wrongly set pending mark would show as a
    // second update in the last refresh.
    host.manager.refreshDependenciesAndUpdateNodes();

    // Both nodes are reported as primary. If job/new were created by mistake, the last refresh
    // would update it and the check on its count would fail as well.
    auto send = [&] {
        host.manager.notify(c.event, NodeInfo("job", "a", true, c.implementation));
        host.manager.notify(c.event, NodeInfo("job", "new", true, c.implementation));
    };
    // Returning false tells the manager that nothing was pruned, so the pass moves on to the
    // updates. An exception from the events sent here would escape the refresh and fail the test,
    // so the cases also show that these events are ignored and not refused.
    FunctionPruner pruner([&] {
        if (c.whilePruning) {
            send();
        }
        return false;
    });
    host.manager.registerUnreferencedPruner("job", pruner);
    if (!c.whilePruning) {
        send();
    }
    host.manager.refreshDependenciesAndUpdateNodes();

    EXPECT_THAT(names(host.manager.allNodes()), ElementsAre("job/a"));
    EXPECT_THAT(host.events.events, ElementsAre("CREATE job/a"));
    EXPECT_THAT(host.source.asked, ElementsAre("job/a"));
    EXPECT_THAT(listener.deleted, IsEmpty());
    EXPECT_EQ(a.updates, 1) << "job/a was not marked pending";
    EXPECT_EQ(fresh.updates, 0);
}

// An unknown event for an implementation node is ignored even while pruning, whereas
// PruningGuardTest expects the same event for an ordinary node to be refused. The implementation
// flag therefore has to be checked before the guard.
INSTANTIATE_TEST_SUITE_P(ChangeNotification, IgnoredEventTest,
                         ::testing::Values(IgnoredCase{kModify, true, false},
                                           IgnoredCase{kCreate, true, false},
                                           IgnoredCase{kDelete, true, false},
                                           IgnoredCase{kUnknown, true, false},
                                           IgnoredCase{kModify, true, true},
                                           IgnoredCase{kCreate, true, true},
                                           IgnoredCase{kDelete, true, true},
                                           IgnoredCase{kUnknown, true, true},
                                           IgnoredCase{kUnknown, false, false}),
                         ignoredCaseName);

// --- While pruning --------------------------------------------------------------------

struct PruningCase {
    INodeListener::Event event;
    const char* node;  // "a" is stored and up to date, "new" is not stored
};

class PruningGuardTest : public ::testing::TestWithParam<PruningCase> {};

TEST_P(PruningGuardTest, OnlyDeleteIsAcceptedAndTheGuardEndsWithThePass) {
    const PruningCase& c = GetParam();
    Host host;
    TestObject& a = host.create("job", "a");
    TestObject& fresh = host.source.add("job", "new");
    host.manager.refreshDependenciesAndUpdateNodes();
    std::string seenByPruner;
    // The lambda refers to the pruner it is passed to, which works because it runs only after
    // construction. On the first call it sends the event twice: the first error is caught to
    // record what the pruner sees, the second escapes to show what the caller of the refresh sees.
    FunctionPruner pruner([&] {
        if (pruner.calls == 1) {
            seenByPruner = runtimeErrorOf(
                [&] { host.manager.notify(c.event, NodeInfo("job", c.node)); });
            host.manager.notify(c.event, NodeInfo("job", c.node));
        }
        return false;
    });
    host.manager.registerUnreferencedPruner("job", pruner);

    EXPECT_EQ(runtimeErrorOf([&] { host.manager.refreshDependenciesAndUpdateNodes(); }),
              kPruningOnlyDelete);
    EXPECT_EQ(seenByPruner, kPruningOnlyDelete);
    EXPECT_THAT(names(host.manager.allNodes()), ElementsAre("job/a"));
    EXPECT_THAT(host.events.events, ElementsAre("CREATE job/a"));

    // The guard is lifted: the same report is accepted now, and the next
    // refresh (whose pruner stays quiet) runs to its end.
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(a.updates, 1) << "the refused report did not mark job/a pending";
    // Compares as strings, since == on the two character pointers would compare addresses.
    TestObject& named = std::string(c.node) == "a" ? a : fresh;
    const int before = named.updates;
    // ModifyNode is sent whatever event the case names, because an unknown event would not mark
    // the node pending. The count goes from 1 to 2 for job/a, and from 0 to 1 for job/new, which
    // this report creates.
    host.manager.notify(kModify, NodeInfo("job", c.node));
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(named.updates, before + 1);
    // One call for each of the three refreshes since registration. A pruner that returns false is
    // not called again within the same pass.
    EXPECT_EQ(pruner.calls, 3);
}

std::string pruningCaseName(const ::testing::TestParamInfo<PruningCase>& info) {
    return eventName(info.param.event) + (std::string(info.param.node) == "a" ? "Stored" : "New");
}

INSTANTIATE_TEST_SUITE_P(ChangeNotification, PruningGuardTest,
                         ::testing::Values(PruningCase{kModify, "a"}, PruningCase{kModify, "new"},
                                           PruningCase{kCreate, "a"}, PruningCase{kCreate, "new"},
                                           PruningCase{kUnknown, "a"}),
                         pruningCaseName);

TEST(PruningGuard, DeleteIsAcceptedWhilePruning) {
    Host host;
    RecordingListener listener;
    host.manager.registerUpdateListener("job", listener);
    TestObject& a = host.create("job", "a");
    host.create("job", "b");
    // Returning true reports that something was pruned, which makes the manager run the pruners
    // again; the second call returns false and ends the loop. Hence two calls in one refresh.
    FunctionPruner pruner([&] {
        if (pruner.calls == 1) {
            host.remove("job", "a");
            // Deleting a node that is not stored is harmless here too and adds no DELETE entry.
            host.remove("job", "missing");
            return true;
        }
        return false;
    });
    host.manager.registerUnreferencedPruner("job", pruner);

    host.manager.refreshDependenciesAndUpdateNodes();

    EXPECT_EQ(pruner.calls, 2);
    EXPECT_THAT(names(host.manager.allNodes()), ElementsAre("job/b"));
    EXPECT_THAT(listener.deleted, ElementsAre(&a));
    EXPECT_THAT(host.events.events, ElementsAre("CREATE job/a", "CREATE job/b", "DELETE job/a"));
    // job/a was pending from its creation but was deleted before its turn, so pruning has to
    // finish before the updates start.
    EXPECT_EQ(a.updates, 0);
}

TEST(PruningGuard, AnExceptionFromAPrunerAlsoLiftsTheGuard) {
    Host host;
    FunctionPruner pruner([&]() -> bool {
        if (pruner.calls == 1) {
            throw std::runtime_error("pruner failed");
        }
        return false;
    });
    host.manager.registerUnreferencedPruner("job", pruner);

    EXPECT_EQ(runtimeErrorOf([&] { host.manager.refreshDependencies(); }), "pruner failed");

    // Creating a node would be refused if the guard were still up, so this line is the actual
    // test.
    host.create("job", "a");
    EXPECT_THAT(names(host.manager.allNodes()), ElementsAre("job/a"));
}

}  // namespace
