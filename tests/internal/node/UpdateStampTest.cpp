// The pool's update stamps and kept statuses, seen through a manager core:
// the change cutoff decides the same across the overflow of the stamps
// (which renumbers them), and the statuses the records cannot hold leave
// the side table when a later status fits the record or the record is
// freed.

#include <depgraph/internal/core/ManagerCore.h>

#include <support/TestHost.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using depgraph::ManagerCore;
using testhost::TestObject;
using testhost::TestSource;

class StampTest : public ::testing::Test {
protected:
    StampTest()
        : a(source.add("t", "a")),
          b(source.add("t", "b", {NodeInfo("t", "a")})),
          c(source.add("t", "c", {NodeInfo("t", "b")})) {
        core.registerObjectSource("t", source);
    }

    void report(const char* name) { core.notify(INodeListener::ModifyNode, NodeInfo("t", name)); }
    depgraph::NodePool& pool() { return core.graph()->pool; }

    TestSource source;
    TestObject& a;
    TestObject& b;
    TestObject& c;
    ManagerCore core;
};

TEST_F(StampTest, TheCutoffDecidesAlikeAcrossTheOverflowOfTheStamps) {
    core.modes().setChangeCutoff(true);
    report("c");
    core.refreshDependenciesAndUpdateNodes();
    ASSERT_EQ(c.updates, 1);

    // b's change gets the last stamp before the overflow; c is not reached.
    pool().setLastUpdateStamp(~std::uint32_t{0} - 2);
    report("a");
    core.refreshDependenciesAndUpdateNodes(std::vector<NodeInfo>{NodeInfo("t", "b")});
    ASSERT_EQ(b.updates, 2);

    // The stamps overflow here; b answers nothing changed.
    b.answer = UpdateStatus(0, "");
    report("a");
    core.refreshDependenciesAndUpdateNodes(std::vector<NodeInfo>{NodeInfo("t", "b")});
    ASSERT_EQ(b.updates, 3);
    EXPECT_LT(pool().newUpdateStamp(), 100u) << "renumbered";

    core.refreshDependenciesAndUpdateNodes(std::vector<NodeInfo>{NodeInfo("t", "c")});
    EXPECT_EQ(c.updates, 2) << "b changed after c's last update, before the overflow";

    report("a");
    core.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(b.updates, 4);
    EXPECT_EQ(c.updates, 2) << "b changed nothing since";
}

TEST_F(StampTest, KeptStatusesLeaveWithTheirNeedOrTheirRecord) {
    a.answer = UpdateStatus(1, "with a message");
    report("a");
    core.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(pool().keptStatuses(), 1u);

    a.answer = UpdateStatus(1, "");
    report("a");
    core.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(pool().keptStatuses(), 0u) << "the record holds it";

    a.answer = UpdateStatus(1 << 9, "");
    report("a");
    core.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(pool().keptStatuses(), 1u) << "a result beyond one byte";

    core.notify(INodeListener::DeleteNode, NodeInfo("t", "a"));
    core.refreshDependencies();  // a new graph: the old vertices' records go
    EXPECT_EQ(core.getExistingNode("t", "a"), nullptr);
    EXPECT_EQ(pool().keptStatuses(), 0u) << "freed with the record";
}

}  // namespace
