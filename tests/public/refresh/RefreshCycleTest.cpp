// The refresh operations as a whole: the order of their phases as the log
// shows it, change reporters, the three update forms and what a failure in
// each phase leaves behind.

#include <support/RefreshTestSupport.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using refresh_test::FunctionPruner;
using refresh_test::FunctionReporter;
using refresh_test::Host;
using refresh_test::infos;
using refresh_test::LogCapture;
using refresh_test::names;
using refresh_test::recordLines;
using refresh_test::RecordingListener;
using refresh_test::runtimeErrorOf;
using refresh_test::TestObject;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// --- Log records ---------------------------------------------------------------

TEST(RefreshLogTest, EmptyManagerRefreshIsHarmlessAndCountsNoReporters) {
    // A bare manager is used instead of Host, so no object source, reporter or node is registered.
    // Each phase still has to run and write its record, with counts of 0.
    DependencyManager manager;
    LogCapture log;

    manager.refreshDependencies();
    manager.refreshDependenciesAndUpdateNodes();

    EXPECT_THAT(manager.allNodes(), IsEmpty());
    EXPECT_THAT(manager.getInError(), IsEmpty());
    EXPECT_THAT(manager.unreferencedNodes(), IsEmpty());
    // ElementsAre compares the whole sequence, so an added, dropped or moved record fails the
    // test. The second call writes the four records of a plain refresh again, between its own
    // opening record and the two records of the update pass.
    EXPECT_THAT(recordLines(log.text()),
                ElementsAre(
                    // refreshDependencies()
                    "In DependencyManager::refreshDependencies First discover changes from changeReporters",
                    "In DependencyManager::discoverChanges Notifying the 0 IStatusNotifiers",
                    "In DependencyManager::refreshDependencies update pending statuses",
                    "In DependencyManager::updatePendingStatusesAndExpandGraph for 0 nodes",
                    // refreshDependenciesAndUpdateNodes()
                    "Entering DM in DependencyManager::refreshDependenciesAndUpdateNodes First update dependencies",
                    "In DependencyManager::refreshDependencies First discover changes from changeReporters",
                    "In DependencyManager::discoverChanges Notifying the 0 IStatusNotifiers",
                    "In DependencyManager::refreshDependencies update pending statuses",
                    "In DependencyManager::updatePendingStatusesAndExpandGraph for 0 nodes",
                    "In DependencyManager::refreshDependenciesAndUpdateNodes Now update nodes",
                    "In DependencyManager::updateNodes Now update nodes"));
}

// One node without parents, refreshed and updated twice: every record of
// both refreshes, in order. The second refresh asks the object for its
// parents again but finds the node no longer pending.
TEST(RefreshLogTest, RecordsOfTwoRefreshesOfOneNodeInOrder) {
    Host host;
    TestObject& a = host.add("t", "a");
    FunctionReporter reporter;
    host.manager.registerChangeReporter(reporter);
    host.modify("t", "a");
    // Ties the object to the label that stands for it in the expected records, as in
    // "requestParents for <a>". The expected text then does not depend on where the object lives
    // in this run.
    const std::vector<std::pair<const IUpdateable*, std::string>> objects{{&a, "a"}};

    LogCapture log;
    host.manager.refreshDependenciesAndUpdateNodes();
    // Node printout as it reads while the update is still due. After a successful update only the
    // pending flag changes, from 1 to 0, which gives the text of the second half of this test.
    const std::string pending = "DependencyNode this address @ pending flag 1 primary flag 1";
    // The order shows the phases: reporters, then expansion with the parent request, then the
    // pending status, then the update pass. "found" gives the parents as the object named them and
    // "finally have" those left after filtering; both are 0 here. The strings are matched
    // character for character, spacing included.
    EXPECT_THAT(
        recordLines(log.text(), objects),
        ElementsAre(
            "Entering DM in DependencyManager::refreshDependenciesAndUpdateNodes First update dependencies",
            "In DependencyManager::refreshDependencies First discover changes from changeReporters",
            "In DependencyManager::discoverChanges Notifying the 1 IStatusNotifiers",
            "In DependencyManager::refreshDependencies update pending statuses",
            "In DependencyManager::updatePendingStatusesAndExpandGraph for 1 nodes",
            "Update dependency graph for" + pending,
            "DependencyNode::requestParents for <a>",
            "In DependencyNode::requestParents for <a>, found 0 parents",
            "They are: []",
            "In DependencyNode::requestParents for <a>, finally have 0 parents",
            "They are are: []",
            "Update pending status for" + pending,
            "UpdatePendingStatus for " + pending,
            "pending, parentPending for " + pending,
            " is 1, 0",
            "pending for " + pending,
            " is 1",
            "In DependencyManager::refreshDependenciesAndUpdateNodes Now update nodes",
            "In DependencyManager::updateNodes Now update nodes",
            "In DependencyManager::updateNodes, updating " + pending,
            "DependencyNode::update for " + pending,
            "0 1 1 1",
            "Call getParents from DependencyNode::update for " + pending,
            "Call IUpdateable::update from DependencyNode::update for " + pending));
    EXPECT_EQ(a.updates, 1);

    // Without this the second comparison would also see the records of the first refresh.
    log.clear();
    host.manager.refreshDependenciesAndUpdateNodes();
    const std::string done = "DependencyNode this address @ pending flag 0 primary flag 1";
    // The update pass still visits the node, but the list ends after "0 1 1 1". The two "Call ..."
    // records of the first refresh are missing because a node that is not pending is neither asked
    // for its parents there nor updated.
    EXPECT_THAT(
        recordLines(log.text(), objects),
        ElementsAre(
            "Entering DM in DependencyManager::refreshDependenciesAndUpdateNodes First update dependencies",
            "In DependencyManager::refreshDependencies First discover changes from changeReporters",
            "In DependencyManager::discoverChanges Notifying the 1 IStatusNotifiers",
            "In DependencyManager::refreshDependencies update pending statuses",
            "In DependencyManager::updatePendingStatusesAndExpandGraph for 1 nodes",
            "Update dependency graph for" + done,
            "DependencyNode::requestParents for <a>",
            "In DependencyNode::requestParents for <a>, found 0 parents",
            "They are: []",
            "In DependencyNode::requestParents for <a>, finally have 0 parents",
            "They are are: []",
            "Update pending status for" + done,
            "UpdatePendingStatus for " + done,
            "pending, parentPending for " + done,
            " is 0, 0",
            "pending for " + done,
            " is 0",
            "In DependencyManager::refreshDependenciesAndUpdateNodes Now update nodes",
            "In DependencyManager::updateNodes Now update nodes",
            "In DependencyManager::updateNodes, updating " + done,
            "DependencyNode::update for " + done,
            "0 1 1 1"));
    EXPECT_EQ(a.updates, 1);
    // One request per refresh. The getParents call made from within the first update did not ask
    // the object again, or the count would be 3.
    EXPECT_EQ(a.parentRequests, 2);
}

TEST(RefreshLogTest, NodePrintoutInsideARecordShowsParentCountAndObject) {
    Host host;
    // The repeated p is deliberate: the node keeps repeats, so its printout must say 3 parents
    // although there are only two different ones.
    TestObject& a = host.add("t", "a", infos("t", {"p", "q", "p"}));
    host.add("t", "p");
    host.add("t", "q");
    host.modify("t", "a");
    // The object's own printout is captured here so that the expected text can be built from it
    // rather than spelled out.
    std::ostringstream object;
    object << a;

    LogCapture log;
    host.manager.refreshDependencies();

    // After the expansion the node knows its three parents (one repeated).
    EXPECT_THAT(log.text(),
                HasSubstr(" pending flag 1 primary flag 1\nparent list sizes 3\nupdateable address "));
    EXPECT_THAT(log.text(), HasSubstr("\nupdateable info " + object.str() + "\n\n"));
}

// Both forms refresh first and differ in the records of their update pass. Each block has its own
// LogCapture, so a record written by one form cannot satisfy or spoil the checks on the other.
TEST(RefreshLogTest, TypeAndVectorFormsWriteTheirOwnPassRecords) {
    Host host;
    host.add("t", "a");
    host.modify("t", "a");
    {
        LogCapture log;
        host.manager.refreshDependenciesAndUpdateNodes("t");
        const auto lines = recordLines(log.text());
        EXPECT_THAT(lines, ::testing::Contains("In DependencyManager::updateNodes() "));
        // This record belongs to the form without arguments. Seeing it here would mean that the
        // type form had gone through the full pass.
        EXPECT_THAT(lines, ::testing::Not(::testing::Contains(
                               "In DependencyManager::updateNodes Now update nodes")));
    }
    {
        LogCapture log;
        host.manager.refreshDependenciesAndUpdateNodes(infos("t", {"a"}));
        const auto lines = recordLines(log.text());
        EXPECT_THAT(lines, ::testing::Contains(
                               "In DependencyManager::refreshDependenciesAndUpdateNodes Now update nodes"));
        // The prefix match rules out the pass records of both other forms at once: the vector form
        // updates the nodes it was given without going through updateNodes.
        EXPECT_THAT(lines, ::testing::Not(::testing::Contains(
                               ::testing::StartsWith("In DependencyManager::updateNodes"))));
    }
}

TEST(RefreshLogTest, InactiveLoggingWritesNothing) {
    Host host;
    host.add("t", "a", infos("t", {"p"}));
    host.add("t", "p");
    host.modify("t", "a");
    LogCapture log(4);  // below the level of every record
    host.manager.refreshDependenciesAndUpdateNodes();
    // The update count checked next keeps this from passing merely because nothing ran: the
    // refresh does its work in full while the log stays empty.
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(host.updates("t", "a"), 1);
}

// --- Change reporters --------------------------------------------------------------

TEST(RefreshReporterTest, ReportersRunInRegistrationOrderOncePerRefresh) {
    Host host;
    std::vector<std::string> calls;
    FunctionReporter r1([&] { calls.push_back("R1"); });
    FunctionReporter r2([&] { calls.push_back("R2"); });
    // r2 is registered before r1 although it is declared after it, so the expected order can only
    // come from registration, not from declaration or name.
    host.manager.registerChangeReporter(r2);
    host.manager.registerChangeReporter(r1);

    host.manager.refreshDependencies();
    host.manager.refreshDependenciesAndUpdateNodes();
    // Two rounds for two calls: the update form runs the reporters through the refresh it
    // contains, and its update pass does not run them a second time.
    EXPECT_THAT(calls, ElementsAre("R2", "R1", "R2", "R1"));
}

// A node reported during the refresh is expanded and updated by that very
// refresh, together with the parents its object names.
TEST(RefreshReporterTest, NodeReportedDuringTheRefreshIsUpdatedByIt) {
    Host host;
    host.add("t", "child", infos("t", {"parent"}));
    host.add("t", "parent");
    // Nothing is known to the manager before this reporter runs. It reports child in the first
    // phase, ahead of the expansion, which is why child is expanded and its parent created and
    // updated within the same refresh.
    FunctionReporter reporter([&] { host.modify("t", "child"); });
    host.manager.registerChangeReporter(reporter);

    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_THAT(host.order, ElementsAre("t/parent", "t/child"));
    EXPECT_THAT(names(host.manager.allNodes()), ElementsAre("t/child", "t/parent"));
}

// --- Update forms ----------------------------------------------------------------

struct TypeCase {
    // Becomes the last part of the generated test name, so it has to be unique in the list and
    // made of letters, digits or underscores.
    const char* name;
    std::function<void(Host&, RecordingListener&)> makeKnown;  // how "u" becomes known, if at all
    // True if updating by type "u" must still fail after makeKnown has run.
    bool throws;
};

// Each case updates by type "u" while the only stored node is of type "t". What varies is whether
// an earlier call has made "u" known to the manager; no case leaves a node of type "u" in the
// store.
class RefreshUpdateByTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(RefreshUpdateByTypeTest, UnknownTypeThrowsAfterEveryReporterRan) {
    Host host;
    // Created for each case, though only ListenerRegistered uses it. It lives here and not in the
    // case's lambda because the manager may call it during the refresh, after the lambda has
    // returned.
    RecordingListener listener;
    GetParam().makeKnown(host, listener);
    TestObject& a = host.add("t", "a");
    host.modify("t", "a");
    FunctionReporter first;
    FunctionReporter second;
    host.manager.registerChangeReporter(first);
    host.manager.registerChangeReporter(second);

    // The type is checked only after the refresh phases are over, so the counts below hold for
    // throwing and accepted cases alike. For a known type without nodes the pass simply has
    // nothing to do, and runtimeErrorOf answers "<no exception>".
    const std::string error =
        runtimeErrorOf([&] { host.manager.refreshDependenciesAndUpdateNodes("u"); });
    EXPECT_EQ(error, GetParam().throws ? "Invalid dependency node type: u" : "<no exception>");
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(a.parentRequests, 1);  // the refresh ran to its end
    EXPECT_EQ(a.updates, 0);         // ... and no node of another type was updated
}

INSTANTIATE_TEST_SUITE_P(
    Refresh, RefreshUpdateByTypeTest,
    ::testing::Values(
        TypeCase{"NeverNamed", [](Host&, RecordingListener&) {}, true},
        TypeCase{"SourceRegistered",
                 [](Host& host, RecordingListener&) {
                     // The registration is enough by itself: no node of the type has to be stored
                     // or even exist.
                     host.manager.registerObjectSource("u", host.source);
                 },
                 false},
        TypeCase{"ListenerRegistered",
                 [](Host& host, RecordingListener& listener) {
                     host.manager.registerUpdateListener("u", listener);
                 },
                 false},
        // A type is case sensitive: "U" does not make "u" known.
        TypeCase{"OtherCase",
                 [](Host& host, RecordingListener&) {
                     host.manager.registerObjectSource("U", host.source);
                 },
                 true},
        // A lookup makes the type known whether or not it stores a node: a
        // report of a node no source has an object for (a mistyped type) ...
        TypeCase{"FailedLookup",
                 [](Host& host, RecordingListener&) {
                     // The error is caught and checked here so that it does not end the setup.
                     // What the case is about is the trace the lookup leaves: "u" counts as known
                     // although no node was stored.
                     EXPECT_EQ(runtimeErrorOf([&] {
                                   host.manager.notify(INodeListener::CreateNode,
                                                       NodeInfo("u", "x"));
                               }),
                               "No such updateable object x of type u");
                 },
                 false},
        // ... and the reports and suppressions of a node not stored.
        TypeCase{"DeleteOfNodeNotStored",
                 [](Host& host, RecordingListener&) {
                     // Deleting a node that is not stored raises no error, so nothing needs
                     // catching here, unlike in FailedLookup.
                     host.manager.notify(INodeListener::DeleteNode, NodeInfo("u", "x"));
                 },
                 false},
        TypeCase{"SuppressionOfNodeNotStored",
                 [](Host& host, RecordingListener&) { host.manager.suppress(NodeInfo("u", "x")); },
                 false},
        // Neither an ignored report, nor a pruner, nor a query makes it known.
        TypeCase{"ImplementationNodeReported",
                 [](Host& host, RecordingListener&) {
                     // The fourth argument marks an implementation node. Its report is dropped
                     // before any lookup, so it neither throws for the lack of an object nor makes
                     // "u" known.
                     host.manager.notify(INodeListener::CreateNode,
                                         NodeInfo("u", "x", true, true));
                 },
                 true},
        TypeCase{"PrunerRegistered",
                 [](Host& host, RecordingListener&) {
                     // Static because the manager calls the registered object itself: the refresh
                     // runs after this lambda has returned, when a local pruner would already be
                     // destroyed.
                     static FunctionPruner pruner;
                     host.manager.registerUnreferencedPruner("u", pruner);
                 },
                 true},
        TypeCase{"Queried",
                 [](Host& host, RecordingListener&) {
                     // Queries answer empty or false for an unknown type where the update form
                     // throws, and asking must not register the type as a side effect.
                     EXPECT_TRUE(host.manager.nodesOfType("u").empty());
                     EXPECT_TRUE(host.manager.unreferencedNodesOfType("u").empty());
                     EXPECT_FALSE(host.manager.getLastUpdateStatus(NodeInfo("u", "x")));
                 },
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RefreshUpdateFormTest, TypeFormUpdatesOnlyThatTypesNodesAndTheirParents) {
    Host host({"a", "b"});
    host.add("b", "child", {NodeInfo("a", "parent")});
    host.add("a", "parent");
    host.add("a", "other");
    host.modify("b", "child");
    host.modify("a", "other");

    // child is the only stored node of type b, and its update pulls in a/parent across the type
    // boundary. a/other is pending as well, but it is neither of type b nor an ancestor of child,
    // so it waits.
    host.manager.refreshDependenciesAndUpdateNodes("b");
    EXPECT_THAT(host.order, ElementsAre("a/parent", "b/child"));

    host.manager.refreshDependenciesAndUpdateNodes("a");
    // The order list is not cleared in between, so it holds both passes. The second adds only
    // a/other: a/parent is of the requested type too, but it is no longer pending.
    EXPECT_THAT(host.order, ElementsAre("a/parent", "b/child", "a/other"));
}

TEST(RefreshUpdateFormTest, EmptyVectorRefreshesButUpdatesNothing) {
    Host host;
    TestObject& a = host.add("t", "a", infos("t", {"p"}));
    host.add("t", "p");
    host.modify("t", "a");
    FunctionReporter reporter;
    host.manager.registerChangeReporter(reporter);

    // Naming the vector type selects the vector form. Reporters, parent requests and the creation
    // of p all happen as usual; only the update pass is left without work.
    host.manager.refreshDependenciesAndUpdateNodes(std::vector<NodeInfo>{});
    EXPECT_EQ(reporter.calls, 1);
    EXPECT_EQ(a.parentRequests, 1);
    EXPECT_THAT(host.order, IsEmpty());
    EXPECT_THAT(host.eventsOf("CREATE"), ElementsAre("t/a", "t/p"));

    // Nothing lost its pending state: the next full pass updates both.
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_THAT(host.order, ElementsAre("t/p", "t/a"));
}

TEST(RefreshUpdateFormTest, NonPrimaryNodeIsUpdatedOnlyWhenNamedOrNeededByAChild) {
    Host host;
    TestObject& side = host.add("t", "side");
    // The false makes the node non-primary. It is stored and pending like any other, but the full
    // and the type pass do not start from it, hence the 0 updates after both.
    host.manager.notify(INodeListener::CreateNode, NodeInfo("t", "side", false));

    host.manager.refreshDependenciesAndUpdateNodes();
    host.manager.refreshDependenciesAndUpdateNodes("t");
    EXPECT_EQ(side.updates, 0);

    host.manager.refreshDependenciesAndUpdateNodes(infos("t", {"side"}));
    EXPECT_EQ(side.updates, 1);

    // Pending again; a primary child now names it as its parent.
    host.manager.notify(INodeListener::ModifyNode, NodeInfo("t", "side", false));
    host.add("t", "child", infos("t", {"side"}));
    host.modify("t", "child");
    host.manager.refreshDependenciesAndUpdateNodes();
    // The first side comes from the vector form, the second from child, whose update brings its
    // pending parent up to date first. The full pass would again have skipped side on its own
    // account.
    EXPECT_THAT(host.order, ElementsAre("t/side", "t/side", "t/child"));
}

// --- What a failure in each phase leaves behind -------------------------------------

class RefreshFailureTest : public ::testing::Test {
protected:
    // Only b is reported. Its parent a has an object but no node until an expansion asks b for its
    // parents, so the tests can tell from the stored nodes and from b's request count how far a
    // failed refresh got.
    RefreshFailureTest() {
        host.add("t", "a");
        host.add("t", "b", infos("t", {"a"}));
        host.modify("t", "b");
    }
    Host host;
};

TEST_F(RefreshFailureTest, ReporterThrowsLaterReportersAreSkippedAndNothingIsExpanded) {
    FunctionReporter throwing([] { throw std::runtime_error("reporter broke"); });
    FunctionReporter later;
    FunctionPruner pruner;
    // The throwing reporter has to come first: reporters run in registration order, and the test
    // is about the one behind it being skipped.
    host.manager.registerChangeReporter(throwing);
    host.manager.registerChangeReporter(later);
    host.manager.registerUnreferencedPruner("t", pruner);

    EXPECT_EQ(runtimeErrorOf([&] { host.manager.refreshDependenciesAndUpdateNodes(); }),
              "reporter broke");
    EXPECT_EQ(later.calls, 0);
    EXPECT_EQ(host.object("t", "b").parentRequests, 0);
    EXPECT_EQ(pruner.calls, 0);
    EXPECT_THAT(host.order, IsEmpty());
    EXPECT_THAT(host.manager.allNodes(), ::testing::SizeIs(1));  // a was never created
}

TEST_F(RefreshFailureTest, NotifyFailingInsideAReporterPropagates) {
    // No object named missing was added, so the lookup inside notify throws. The error passes
    // through the reporter and the refresh with its text unchanged.
    FunctionReporter reporter([&] { host.modify("t", "missing"); });
    host.manager.registerChangeReporter(reporter);
    EXPECT_EQ(runtimeErrorOf([&] { host.manager.refreshDependenciesAndUpdateNodes(); }),
              "No such updateable object missing of type t");
    // No parent request means that the refresh stopped in the reporter phase, before the
    // expansion.
    EXPECT_EQ(host.object("t", "b").parentRequests, 0);
    EXPECT_THAT(host.order, IsEmpty());
}

TEST_F(RefreshFailureTest, CycleStopsTheRefreshBeforePruningAndUpdating) {
    // b already names a, so this closes the loop a -> b -> a, which the next expansion runs into.
    host.object("t", "a").parents = infos("t", {"b"});
    FunctionPruner pruner;
    host.manager.registerUnreferencedPruner("t", pruner);

    EXPECT_THAT(runtimeErrorOf([&] { host.manager.refreshDependenciesAndUpdateNodes(); }),
                ::testing::StartsWith("Dag has cycles"));
    EXPECT_EQ(pruner.calls, 0);
    EXPECT_THAT(host.order, IsEmpty());

    // Once the cycle is gone the next refresh works normally.
    host.object("t", "a").parents.clear();
    host.manager.refreshDependenciesAndUpdateNodes();
    // The count covers both refreshes: 0 from the one that met the cycle and 1 from this one.
    EXPECT_EQ(pruner.calls, 1);
    EXPECT_THAT(host.order, ElementsAre("t/a", "t/b"));
}

TEST_F(RefreshFailureTest, PrunerThrowsLaterPrunersAreSkippedAndNotifyWorksAfterwards) {
    // The return type is written out because the body never returns a value; it would otherwise be
    // deduced as void, which does not fit a pruner that answers true or false.
    FunctionPruner throwing([]() -> bool { throw std::runtime_error("pruner broke"); });
    FunctionPruner later;
    // "a" and "b" are types here, not the nodes of the fixture. Pruners run in the order of their
    // types, so the throwing one comes first.
    host.manager.registerUnreferencedPruner("a", throwing);
    host.manager.registerUnreferencedPruner("b", later);

    EXPECT_EQ(runtimeErrorOf([&] { host.manager.refreshDependenciesAndUpdateNodes(); }),
              "pruner broke");
    EXPECT_EQ(later.calls, 0);
    EXPECT_THAT(host.order, IsEmpty());

    // Pruning is over: every kind of event is accepted again.
    host.add("t", "c");
    // While pruning is under way this call would throw, as the next test shows. That it works here
    // means the exception did not leave the manager in its pruning state.
    EXPECT_NO_THROW(host.modify("t", "c"));
    EXPECT_NO_THROW(host.manager.notify(INodeListener::CreateNode, NodeInfo("t", "c")));
    // The graph built before the pruner threw is kept: a was created by that expansion and is
    // still stored.
    EXPECT_THAT(names(host.manager.allNodes()), ElementsAre("t/a", "t/b", "t/c"));
}

TEST_F(RefreshFailureTest, PrunerReportingAnythingButDeletionEndsTheRefresh) {
    FunctionPruner creating([&] {
        // a is already stored by now, since the expansion precedes the pruners, so the refusal is
        // due to the kind of event and not to a missing node.
        host.modify("t", "a");
        return false;
    });
    host.manager.registerUnreferencedPruner("t", creating);
    EXPECT_EQ(runtimeErrorOf([&] { host.manager.refreshDependenciesAndUpdateNodes(); }),
              "DeleteNode is the only event type allowed while pruning.");
    EXPECT_THAT(host.order, IsEmpty());
    // The same call that was refused inside the pruner goes through once the refresh has ended,
    // even though it ended with an exception.
    EXPECT_NO_THROW(host.modify("t", "a"));
}

TEST_F(RefreshFailureTest, ObjectUpdateThrowsEarlierNodesKeepTheirNewState) {
    host.add("t", "c");  // sorts after b, so it is not reached
    host.modify("t", "c");
    host.object("t", "b").onUpdate = []() -> UpdateStatus { throw std::runtime_error("update broke"); };

    EXPECT_EQ(runtimeErrorOf([&] { host.manager.refreshDependenciesAndUpdateNodes(); }),
              "update broke");
    // a was updated on the way to b, as its parent, before b's own update threw.
    EXPECT_THAT(host.order, ElementsAre("t/a"));
    EXPECT_EQ(host.updates("t", "c"), 0);

    // a stays updated; b is still pending and is tried again; c gets its turn.
    host.object("t", "b").onUpdate = nullptr;
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_THAT(host.order, ElementsAre("t/a", "t/c"));
    // Still 1 after two refreshes: a gave up its pending state when its own update succeeded, and
    // the later failure of b did not restore it.
    EXPECT_EQ(host.updates("t", "a"), 1);
    // The count includes the attempt that threw: one failed update and one repeated.
    EXPECT_EQ(host.updates("t", "b"), 2);
    EXPECT_THAT(host.manager.getInError(), IsEmpty());
}

TEST_F(RefreshFailureTest, ListenerThrowsTheNodeIsUpdatedAgainNextPass) {
    RecordingListener listener;
    int calls = 0;
    listener.onUpdated = [&](IUpdateable*) -> UpdateStatus {
        // Only the first call throws, and that call is for a, which is updated before its child b.
        // Later calls return a default status and let the nodes through.
        if (++calls == 1) {
            throw std::runtime_error("listener broke");
        }
        return {};
    };
    host.manager.registerUpdateListener("t", listener);

    // By the time the listener throws, a's object has already run its update, so an object must
    // expect to be updated again for the same change.
    EXPECT_EQ(runtimeErrorOf([&] { host.manager.refreshDependenciesAndUpdateNodes(); }),
              "listener broke");
    host.manager.refreshDependenciesAndUpdateNodes();
    // a's first update reached the throwing listener; a stayed pending.
    EXPECT_THAT(host.order, ElementsAre("t/a", "t/a", "t/b"));
}

TEST_F(RefreshFailureTest, VectorNamingAnUnavailableNodeUpdatesNothing) {
    EXPECT_EQ(runtimeErrorOf([&] {
                  // The valid name comes first on purpose. If names were looked up one at a time
                  // during the updates, b and its parent would be updated before the lookup of
                  // missing failed.
                  host.manager.refreshDependenciesAndUpdateNodes(infos("t", {"b", "missing"}));
              }),
              "No such updateable object missing of type t");
    EXPECT_THAT(host.order, IsEmpty());
    // The single request shows that the refresh itself was completed; the error comes from looking
    // up the listed nodes afterwards.
    EXPECT_EQ(host.object("t", "b").parentRequests, 1);
}

}  // namespace
