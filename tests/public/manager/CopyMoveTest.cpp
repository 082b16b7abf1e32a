// Copying, moving and destroying a DependencyManager: copies share their
// nodes but keep their own stores and registrations, a copy stays fully
// usable after its source is gone, a moved-from manager behaves as a new,
// empty one, self-assignment changes nothing, and destruction calls nothing
// on what the host registered.

#include <support/ManagerTestSupport.h>

#include <depgraph/depgraph.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace managertest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// A manager with a source, a listener, a reporter and a logger registered,
// holding job/a (whose parent is job/b), job/b and job/c, all updated once.
class CopyMoveTest : public ::testing::Test {
protected:
    // Objects are added to the source before the manager exists. Adding job/a ahead of its parent
    // is fine because the parent is given by type and name, not by reference. The refresh leaves
    // each object with one update and the reporter with one call, which is where the counts in the
    // tests start. The logged creations are dropped so that tests see only their own events.
    CopyMoveTest()
        : a(source.add("job", "a", {NodeInfo("job", "b")})),
          b(source.add("job", "b")),
          c(source.add("job", "c")),
          original(std::make_unique<DependencyManager>()) {
        original->registerObjectSource("job", source);
        original->registerUpdateListener("job", listener);
        original->registerChangeReporter(reporter);
        original->setLogger(&events);
        for (const char* name : {"a", "b", "c"}) {
            original->notify(INodeListener::ModifyNode, NodeInfo("job", name));
        }
        original->refreshDependenciesAndUpdateNodes();
        events.events.clear();
    }

    // A moved-from manager answers like a new one and can be used again.
    void expectBehavesAsNew(DependencyManager& m) {
        EXPECT_THAT(m.allNodes(), IsEmpty());
        EXPECT_THAT(m.nodesOfType("job"), IsEmpty());
        EXPECT_THAT(m.getInError(), IsEmpty());
        EXPECT_THAT(m.getBlockedByError(), IsEmpty());
        EXPECT_THAT(m.getSuppressed(), IsEmpty());
        EXPECT_THAT(m.getSuppressedByDependency(), IsEmpty());
        EXPECT_THAT(m.unreferencedNodes(), IsEmpty());
        EXPECT_THAT(m.unreferencedNodesOfType("job"), IsEmpty());
        // The failure separates a type the manager does not know from a known type without nodes,
        // for which this call would simply do nothing.
        EXPECT_EQ(runtimeErrorOf([&] { m.refreshDependenciesAndUpdateNodes("job"); }),
                  invalidType("job"));
        EXPECT_EQ(runtimeErrorOf([&] { m.notify(INodeListener::ModifyNode, NodeInfo("job", "a")); }),
                  noSuchObject("job", "a"))
            << "the registrations went with the move";

        // The reporter may have run any number of times before this, also for the manager that
        // took over, so only the difference counts.
        const int reports = reporter.calls;
        m.refreshDependenciesAndUpdateNodes();
        EXPECT_EQ(reporter.calls, reports);

        // Uses a type the fixture does not, so nothing left over from before the move could make
        // this part pass.
        TestSource fresh;
        TestObject& x = fresh.add("task", "x");
        m.registerObjectSource("task", fresh);
        m.notify(INodeListener::ModifyNode, NodeInfo("task", "x"));
        m.refreshDependenciesAndUpdateNodes();
        EXPECT_EQ(x.updates, 1);
        EXPECT_THAT(names(m.allNodes()), ElementsAre("task/x"));
        EXPECT_THAT(names(m.unreferencedNodes()), ElementsAre("task/x"));
        m = DependencyManager();  // lets go of `fresh` before it is destroyed
    }

    // Declared ahead of the references a, b and c, which are bound to what its add returns. The
    // manager comes last and is destroyed first, while the things registered with it still exist;
    // it is held by pointer so that a test can destroy it early.
    TestSource source;
    RecordingEventLogger events;
    RecordingListener listener;
    FunctionReporter reporter;
    TestObject& a;
    TestObject& b;
    TestObject& c;
    std::unique_ptr<DependencyManager> original;
};

// --- Copies -------------------------------------------------------------------------

TEST_F(CopyMoveTest, ACopyListsTheSameNodesButKeepsItsOwnStore) {
    DependencyManager copy(*original);
    EXPECT_EQ(copy.allNodes().size(), 3u);
    EXPECT_EQ(names(copy.allNodes()), names(original->allNodes()));

    // Changes go both ways: the copy loses job/c, which the original keeps, and the original gains
    // job/d, which the copy does not see. Both report to the same logger, so the two events end up
    // in one list.
    copy.notify(INodeListener::DeleteNode, NodeInfo("job", "c"));
    source.add("job", "d");
    original->notify(INodeListener::ModifyNode, NodeInfo("job", "d"));

    EXPECT_THAT(names(original->allNodes()), ElementsAre("job/a", "job/b", "job/c", "job/d"));
    EXPECT_THAT(names(copy.allNodes()), ElementsAre("job/a", "job/b"));
    EXPECT_THAT(events.events, ElementsAre("DELETE job/c", "CREATE job/d"));
}

TEST_F(CopyMoveTest, ACopyKeepsTheRegistrationsButAddsItsOwn) {
    DependencyManager copy(*original);
    FunctionReporter copysReporter;
    copy.registerChangeReporter(copysReporter);

    // The shared reporter goes from 1 to 2 here and to 3 with the copy's refresh. The reporter
    // added to the copy runs only for the copy.
    original->refreshDependencies();
    EXPECT_EQ(reporter.calls, 2);
    EXPECT_EQ(copysReporter.calls, 0);

    copy.refreshDependencies();
    EXPECT_EQ(reporter.calls, 3);
    EXPECT_EQ(copysReporter.calls, 1);

    source.add("job", "d");
    copy.notify(INodeListener::ModifyNode, NodeInfo("job", "d"));
    EXPECT_THAT(events.events, ElementsAre("CREATE job/d")) << "the copy has the same logger";
}

TEST_F(CopyMoveTest, CopiesShareTheFlagsOfTheirNodes) {
    DependencyManager copy(*original);

    // The flag is set through one manager and cleared through the other, so the sharing is checked
    // in both directions.
    original->suppress(NodeInfo("job", "c"));
    EXPECT_THAT(names(copy.getSuppressed()), ElementsAre("job/c"));
    copy.unsuppress(NodeInfo("job", "c"));
    EXPECT_THAT(original->getSuppressed(), IsEmpty());

    // Only the copy runs the failing update. The original sees job/b in error and its child job/a
    // blocked without a refresh of its own.
    b.answer = UpdateStatus(UpdateStatus::Error, "b failed");
    copy.notify(INodeListener::ModifyNode, NodeInfo("job", "b"));
    copy.refreshDependenciesAndUpdateNodes();
    EXPECT_THAT(names(original->getInError()), ElementsAre("job/b"));
    EXPECT_THAT(names(original->getBlockedByError()), ElementsAre("job/a"));
}

TEST_F(CopyMoveTest, ACopyWorksOnAfterItsSourceIsDestroyed) {
    DependencyManager copy(*original);
    // Destroyed before the copy is used at all, so anything the copy still borrowed from it would
    // break the steps below.
    original.reset();

    copy.notify(INodeListener::ModifyNode, NodeInfo("job", "b"));
    source.add("job", "d");
    copy.notify(INodeListener::CreateNode, NodeInfo("job", "d"));
    copy.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(b.updates, 2);
    EXPECT_EQ(a.updates, 2) << "job/a became pending through its parent";
    EXPECT_EQ(c.updates, 1);
    EXPECT_EQ(reporter.calls, 2);

    // job/c is the only pending node now, and the pass over the type takes it from 1 to 2. The
    // call with a named list follows so that all three forms of refresh run without the source
    // manager.
    copy.notify(INodeListener::ModifyNode, NodeInfo("job", "c"));
    copy.refreshDependenciesAndUpdateNodes("job");
    copy.refreshDependenciesAndUpdateNodes(std::vector<NodeInfo>{NodeInfo("job", "a")});
    EXPECT_EQ(c.updates, 2);

    EXPECT_THAT(names(copy.allNodes()), ElementsAre("job/a", "job/b", "job/c", "job/d"));
    // job/b is missing because job/a depends on it. The order of this list is not checked.
    EXPECT_THAT(names(copy.unreferencedNodes()),
                UnorderedElementsAre("job/a", "job/c", "job/d"));
    copy.notify(INodeListener::DeleteNode, NodeInfo("job", "a"));
    EXPECT_THAT(listener.deleted, ElementsAre(&a));
    EXPECT_THAT(events.events, ElementsAre("CREATE job/d", "DELETE job/a"));
    EXPECT_THAT(names(copy.allNodes()), ElementsAre("job/b", "job/c", "job/d"));
}

TEST_F(CopyMoveTest, ACopyMadeWhilePruningAcceptsEveryEvent) {
    // The pruning guard belongs to the manager whose pruners are running; a
    // copy made by a pruner is not pruning.
    std::unique_ptr<DependencyManager> copy;
    FunctionPruner pruner([&] {
        // Copies on the first call only. A later call of the pruner, be it by the copy's own
        // refresh, must not replace the copy while it is in use.
        if (!copy) {
            copy = std::make_unique<DependencyManager>(*original);
        }
        return false;
    });
    original->registerUnreferencedPruner("job", pruner);
    original->refreshDependencies();
    ASSERT_TRUE(copy);

    // Sent after the original's pass has ended, so a refusal could come only from a guard state
    // taken over with the copy.
    copy->notify(INodeListener::ModifyNode, NodeInfo("job", "c"));
    copy->refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(c.updates, 2);
}

TEST_F(CopyMoveTest, DestroyingACopyLeavesTheSourceIntact) {
    {
        DependencyManager copy(*original);
        copy.refreshDependenciesAndUpdateNodes();
    }
    // Reporting the parent tests more than the store: job/a reaches 2 only if the dependency
    // between the two nodes outlived the copy.
    original->notify(INodeListener::ModifyNode, NodeInfo("job", "b"));
    original->refreshDependenciesAndUpdateNodes();

    EXPECT_EQ(b.updates, 2);
    EXPECT_EQ(a.updates, 2);
    EXPECT_THAT(names(original->allNodes()), ElementsAre("job/a", "job/b", "job/c"));
    EXPECT_THAT(listener.deleted, IsEmpty());
}

TEST_F(CopyMoveTest, CopyAssignmentReplacesEverythingTheTargetHad) {
    TestSource otherSource;
    otherSource.add("task", "t");
    FunctionReporter otherReporter;
    DependencyManager target;
    // The target gets a source, a reporter and a node of its own, so that leftovers of each kind
    // would be noticed after the assignment.
    target.registerObjectSource("task", otherSource);
    target.registerChangeReporter(otherReporter);
    target.notify(INodeListener::ModifyNode, NodeInfo("task", "t"));

    target = *original;

    EXPECT_THAT(names(target.allNodes()), ElementsAre("job/a", "job/b", "job/c"));
    target.refreshDependenciesAndUpdateNodes();
    // Still 0 because the target was not refreshed before the assignment and dropped this reporter
    // with it. The refresh above reached the fixture's reporter instead, taking it from 1 to 2.
    EXPECT_EQ(otherReporter.calls, 0);
    EXPECT_EQ(reporter.calls, 2);
    EXPECT_EQ(runtimeErrorOf([&] { target.refreshDependenciesAndUpdateNodes("task"); }),
              invalidType("task"));
}

// --- Moves ------------------------------------------------------------------------------

TEST_F(CopyMoveTest, AMovedToManagerTakesOverTheNodesAndAMovedFromOneStartsAfresh) {
    // The pointer still owns the moved-from manager, which is what allows it to be examined and
    // reused below.
    DependencyManager target(std::move(*original));

    EXPECT_THAT(names(target.allNodes()), ElementsAre("job/a", "job/b", "job/c"));
    target.notify(INodeListener::ModifyNode, NodeInfo("job", "b"));
    target.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(b.updates, 2);
    EXPECT_EQ(a.updates, 2);
    EXPECT_EQ(reporter.calls, 2);

    expectBehavesAsNew(*original);
    // Checked again because the moved-from manager has since been filled, refreshed and
    // reassigned, none of which may reach the nodes it gave away.
    EXPECT_THAT(names(target.allNodes()), ElementsAre("job/a", "job/b", "job/c"));

    original.reset();
    target.notify(INodeListener::ModifyNode, NodeInfo("job", "c"));
    target.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(c.updates, 2);
    EXPECT_THAT(names(target.unreferencedNodes()), UnorderedElementsAre("job/a", "job/c"));
}

TEST_F(CopyMoveTest, MoveAssignmentReplacesEverythingTheTargetHad) {
    TestSource otherSource;
    otherSource.add("task", "t");
    DependencyManager target;
    target.registerObjectSource("task", otherSource);
    target.notify(INodeListener::ModifyNode, NodeInfo("task", "t"));

    target = std::move(*original);

    EXPECT_THAT(names(target.allNodes()), ElementsAre("job/a", "job/b", "job/c"));
    // Reports the child this time. job/b stays at 1, since a pending state passes from parent to
    // child and not back.
    target.notify(INodeListener::ModifyNode, NodeInfo("job", "a"));
    target.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(a.updates, 2);
    EXPECT_EQ(b.updates, 1);
    expectBehavesAsNew(*original);
}

enum class SelfAssignment { Copy, Move };

class SelfAssignmentTest : public CopyMoveTest,
                           public ::testing::WithParamInterface<SelfAssignment> {};

TEST_P(SelfAssignmentTest, LeavesTheManagerUnchanged) {
    // Makes both sides of the assignment the same object. A move that emptied its source
    // afterwards would leave this manager without nodes or registrations.
    DependencyManager& alias = *original;
    if (GetParam() == SelfAssignment::Copy) {
        *original = alias;
    } else {
        *original = std::move(alias);
    }

    EXPECT_THAT(names(original->allNodes()), ElementsAre("job/a", "job/b", "job/c"));
    original->notify(INodeListener::ModifyNode, NodeInfo("job", "c"));
    original->refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(c.updates, 2);
    // One call from the fixture and one from the refresh above. A reporter registered twice would
    // make it 3, a lost one would leave it at 1.
    EXPECT_EQ(reporter.calls, 2) << "registrations are neither lost nor doubled";
    EXPECT_THAT(events.events, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(CopyMove, SelfAssignmentTest,
                         ::testing::Values(SelfAssignment::Copy, SelfAssignment::Move),
                         [](const auto& info) {
                             return info.param == SelfAssignment::Copy ? std::string("Copy")
                                                                       : std::string("Move");
                         });

// --- Destruction -----------------------------------------------------------------------

TEST_F(CopyMoveTest, DestroyingAManagerCallsNothingThatWasRegistered) {
    // Accepts objects that are not found. Without it, reporting job/ghost, which the source does
    // not have, would throw instead of creating a node.
    TestNotFoundHandler handler(true);
    FunctionPruner pruner;
    original->addUpdateableNotFoundErrorHandler(handler);
    original->registerUnreferencedPruner("job", pruner);
    original->notify(INodeListener::ModifyNode, NodeInfo("job", "ghost"));
    // The counts are taken after the last report, so any growth found below comes from the
    // destruction.
    const std::size_t asked = source.asked.size();
    const std::size_t handled = handler.asked.size();
    const std::size_t updated = listener.updated.size();

    original.reset();
    DependencyManager().setLogger(&events);  // a manager that never did anything

    EXPECT_EQ(source.asked.size(), asked);
    EXPECT_EQ(handler.asked.size(), handled);
    EXPECT_EQ(listener.updated.size(), updated);
    EXPECT_THAT(listener.deleted, IsEmpty());
    EXPECT_EQ(reporter.calls, 1);
    // The pruner was registered after the fixture's refresh and no other refresh followed, so a
    // single call could come only from the destructor.
    EXPECT_EQ(pruner.calls, 0);
    EXPECT_THAT(events.events, ElementsAre("CREATE job/ghost"));
    // One update for each of the three objects, all from the fixture's refresh.
    EXPECT_EQ(a.updates + b.updates + c.updates, 3);
    EXPECT_EQ(a.parentRequests, 1);
}

}  // namespace
