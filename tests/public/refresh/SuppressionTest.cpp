// Suppression: setting and clearing it, and how a suppressed node holds back
// the nodes that depend on it through update passes.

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
using refresh_test::TestObject;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Sequences of suppress/unsuppress calls over the stored nodes a and b (and
// the never stored "missing"), and what getSuppressed lists afterwards.
struct SuppressCase {
    // Becomes the suffix of the generated test name, so each case needs a distinct one made of
    // letters, digits or underscores.
    const char* name;
    // Runs once on the manager of a fresh Host in which a and b are already stored.
    std::function<void(DependencyManager&)> calls;
    // Compared element by element, so the order matters: suppressing b before a still expects
    // "t/a", "t/b".
    std::vector<std::string> suppressed;
};

class SuppressFlagTest : public ::testing::TestWithParam<SuppressCase> {};

TEST_P(SuppressFlagTest, GetSuppressedListsWhatIsSuppressedNow) {
    Host host;
    host.add("t", "a");
    host.add("t", "b");
    // Storing b before a lets the expectations below show that listings do not follow the order in
    // which nodes were stored.
    host.modify("t", "b");
    host.modify("t", "a");

    GetParam().calls(host.manager);
    EXPECT_THAT(names(host.manager.getSuppressed()), ElementsAreArray(GetParam().suppressed));
    // The calls must change flags only: suppressing "missing" must not store it, and unsuppressing
    // must not drop a node.
    EXPECT_THAT(names(host.manager.allNodes()), ElementsAre("t/a", "t/b"));
    // This list is about nodes held back by a suppressed parent. Here a and b have no parents and
    // no update pass has run, so a suppressed node must not show up in it itself.
    EXPECT_THAT(host.manager.getSuppressedByDependency(), IsEmpty());
}

// These have static storage, so the captureless lambdas in the cases below can use them.
const NodeInfo kA("t", "a");
const NodeInfo kB("t", "b");
const NodeInfo kMissing("t", "missing");

INSTANTIATE_TEST_SUITE_P(
    Suppression, SuppressFlagTest,
    ::testing::Values(
        SuppressCase{"Nothing", [](DependencyManager&) {}, {}},
        SuppressCase{"One", [](DependencyManager& m) { m.suppress(kB); }, {"t/b"}},
        SuppressCase{"SuppressThenUnsuppress",
                     [](DependencyManager& m) {
                         m.suppress(kA);
                         m.unsuppress(kA);
                     },
                     {}},
        SuppressCase{"FlagDoesNotCount",
                     [](DependencyManager& m) {
                         // Two suppress calls and one unsuppress leave a released; a counter would
                         // still stand at 1 and keep it suppressed.
                         m.suppress(kA);
                         m.suppress(kA);
                         m.unsuppress(kA);
                     },
                     {}},
        SuppressCase{"VectorSkipsMissingNodes",
                     [](DependencyManager& m) { m.suppress({kB, kMissing, kA, kB}); },
                     {"t/a", "t/b"}},
        SuppressCase{"VectorUnsuppress",
                     [](DependencyManager& m) {
                         // The unknown node in the second vector is skipped without stopping the
                         // rest: b is still released, which leaves only a.
                         m.suppress({kA, kB});
                         m.unsuppress({kMissing, kB});
                     },
                     {"t/a"}},
        SuppressCase{"MissingOnly", [](DependencyManager& m) { m.suppress(kMissing); }, {}},
        SuppressCase{"UnsuppressUnsuppressed", [](DependencyManager& m) { m.unsuppress(kA); }, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SuppressionTest, SuppressingANodeNotYetStoredIsNotRemembered) {
    Host host;
    TestObject& later = host.add("t", "later");
    host.manager.suppress(NodeInfo("t", "later"));
    // Adding an object to the host does not store a node, and neither does suppressing it.
    EXPECT_THAT(host.manager.allNodes(), IsEmpty());

    host.modify("t", "later");
    EXPECT_THAT(host.manager.getSuppressed(), IsEmpty());
    host.manager.refreshDependenciesAndUpdateNodes();
    // The update count is the real proof: had the earlier suppress call been kept anywhere, this
    // pass would have left the node at 0 updates.
    EXPECT_EQ(later.updates, 1);
}

TEST(SuppressionTest, RemovedAndRecreatedNodeComesBackUnsuppressed) {
    Host host;
    host.add("t", "a");
    host.modify("t", "a");
    host.manager.suppress(kA);
    // Deleting the node takes its suppression with it. The modify call that follows stores it anew
    // and pending, so the pass below updates it once.
    host.manager.notify(INodeListener::DeleteNode, kA);
    host.modify("t", "a");
    EXPECT_THAT(host.manager.getSuppressed(), IsEmpty());
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(host.updates("t", "a"), 1);
}

// root <- mid <- leaf, and leaf2 <- mid as well; nothing is updated yet when
// root is suppressed.
class SuppressedChainTest : public ::testing::Test {
protected:
    SuppressedChainTest() {
        host.add("t", "root");
        host.add("t", "mid", infos("t", {"root"}));
        host.add("t", "leaf", infos("t", {"mid"}));
        host.add("t", "leaf2", infos("t", {"mid", "root"}));
        // Only the two leaves are announced. The nodes root and mid enter the graph when
        // dependencies are refreshed, so a test that suppresses one of them must refresh first or
        // the call has no effect.
        host.modify("t", "leaf");
        host.modify("t", "leaf2");
    }
    Host host;
};

TEST_F(SuppressedChainTest, SuppressedRootHoldsBackChildrenAndGrandchildrenUntilReleased) {
    host.manager.refreshDependencies();  // stores root and mid
    host.manager.suppress(NodeInfo("t", "root"));

    // The second pass checks that being held back is stable: the nodes stay pending and flagged,
    // and are neither updated nor dropped from the list.
    for (int pass = 0; pass < 2; ++pass) {
        host.manager.refreshDependenciesAndUpdateNodes();
        EXPECT_THAT(host.order, IsEmpty());
        EXPECT_THAT(names(host.manager.getSuppressed()), ElementsAre("t/root"));
        EXPECT_THAT(names(host.manager.getSuppressedByDependency()),
                    ElementsAre("t/leaf", "t/leaf2", "t/mid"));
        // Being held back by suppression is reported apart from errors, so both error lists stay
        // empty.
        EXPECT_THAT(host.manager.getBlockedByError(), IsEmpty());
        EXPECT_THAT(host.manager.getInError(), IsEmpty());
    }

    // Naming the suppressed node in a vector does not update it either.
    host.manager.refreshDependenciesAndUpdateNodes(infos("t", {"root", "leaf"}));
    EXPECT_THAT(host.order, IsEmpty());

    host.manager.unsuppress(NodeInfo("t", "root"));
    host.manager.refreshDependenciesAndUpdateNodes();
    // One pass is enough to catch up after the release, with each parent updated before its
    // children.
    EXPECT_THAT(host.order, ElementsAre("t/root", "t/mid", "t/leaf", "t/leaf2"));
    EXPECT_THAT(host.manager.getSuppressed(), IsEmpty());
    EXPECT_THAT(host.manager.getSuppressedByDependency(), IsEmpty());
}

TEST_F(SuppressedChainTest, SuppressedNodeThatIsUpToDateStillHoldsBackAPendingChild) {
    host.manager.refreshDependenciesAndUpdateNodes();
    ASSERT_THAT(host.order, ElementsAre("t/root", "t/mid", "t/leaf", "t/leaf2"));
    // Cleared so that the checks below see only updates made after this point.
    host.order.clear();

    host.manager.suppress(NodeInfo("t", "mid"));
    // Only leaf becomes pending. Its sibling leaf2 also depends on mid but is up to date, so it is
    // not listed as held back.
    host.modify("t", "leaf");
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_THAT(host.order, IsEmpty());
    EXPECT_THAT(names(host.manager.getSuppressedByDependency()), ElementsAre("t/leaf"));

    // Released: mid is not pending and is left alone; leaf is updated.
    host.manager.unsuppress(NodeInfo("t", "mid"));
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_THAT(host.order, ElementsAre("t/leaf"));
    EXPECT_THAT(host.manager.getSuppressedByDependency(), IsEmpty());
}

// A suppressed node is not worked on at all, so the flags of its last update
// stay as they were, while the nodes below it are recomputed.
TEST_F(SuppressedChainTest, SuppressedNodeKeepsTheFlagsOfItsLastUpdate) {
    host.manager.refreshDependencies();
    host.manager.suppress(NodeInfo("t", "root"));
    host.manager.refreshDependenciesAndUpdateNodes();
    ASSERT_THAT(names(host.manager.getSuppressedByDependency()),
                ElementsAre("t/leaf", "t/leaf2", "t/mid"));

    // At this point mid carries the flag it got from root. Suppressing mid before releasing root
    // means the next pass updates root but skips mid, so mid stays listed although its own parent
    // no longer holds it back. The leaves are listed because mid is now suppressed.
    host.manager.suppress(NodeInfo("t", "mid"));
    host.manager.unsuppress(NodeInfo("t", "root"));
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_THAT(host.order, ElementsAre("t/root"));
    EXPECT_THAT(names(host.manager.getSuppressedByDependency()),
                ElementsAre("t/leaf", "t/leaf2", "t/mid"));

    host.manager.unsuppress(NodeInfo("t", "mid"));
    host.manager.refreshDependenciesAndUpdateNodes();
    // The order accumulates over both passes: "t/root" comes from the previous one, and this pass
    // adds the other three without updating root again.
    EXPECT_THAT(host.order, ElementsAre("t/root", "t/mid", "t/leaf", "t/leaf2"));
    EXPECT_THAT(host.manager.getSuppressedByDependency(), IsEmpty());
}

// Suppression and an error meet in one child: both flags are set; the
// sibling that depends on neither is updated.
TEST(SuppressionTest, ChildOfASuppressedAndAFailingParentIsHeldBackBothWays) {
    Host host;
    host.add("t", "held");
    TestObject& failing = host.add("t", "failing");
    // The object reports an error from its update, so its node ends in error while "both" also
    // waits on the suppressed parent.
    failing.answer = UpdateStatus(UpdateStatus::Error, "no");
    host.add("t", "fine");
    host.add("t", "both", infos("t", {"held", "failing"}));
    host.add("t", "sibling", infos("t", {"fine"}));
    host.modify("t", "both");
    host.modify("t", "sibling");
    // Stores the parents, "held" among them, so that the suppress call finds its node.
    host.manager.refreshDependencies();
    host.manager.suppress(NodeInfo("t", "held"));

    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_THAT(names(host.manager.getSuppressedByDependency()), ElementsAre("t/both"));
    EXPECT_THAT(names(host.manager.getBlockedByError()), ElementsAre("t/both"));
    EXPECT_THAT(names(host.manager.getInError()), ElementsAre("t/failing"));
    // The failing node is listed because its update was attempted. Missing are "held", which is
    // suppressed, and "both", which neither parent lets through.
    EXPECT_THAT(host.order, ElementsAre("t/failing", "t/fine", "t/sibling"));
}

}  // namespace
