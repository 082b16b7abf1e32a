// The node pool: ids and addresses agree across every chunk size (the
// growing chunks, then those of 4096), records never move as the pool grows,
// and a freed id is handed out again.
#include <depgraph/internal/graph/NodePool.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using depgraph::NodeId;
using depgraph::NodePool;

TEST(NodePool, IdsAndAddressesAgreeAcrossChunksAndRecordsStayPut) {
    constexpr NodeId kCount = 3 * 4096 + 4032 + 7;  // the growing chunks, three full ones, a part
    NodePool pool;
    std::vector<const DependencyNode*> addresses;
    for (NodeId i = 0; i < kCount; ++i) {
        const NodeId id = pool.create(i % 3, "n" + std::to_string(i), nullptr, i % 2 == 0, nullptr);
        ASSERT_EQ(id, i);
        addresses.push_back(&pool[id]);
    }
    for (NodeId id = 0; id < kCount; ++id) {
        const DependencyNode& node = pool[id];
        ASSERT_EQ(&node, addresses[id]) << "record " << id << " moved";
        EXPECT_EQ(node.id(), id);
        EXPECT_EQ(node.type(), id % 3);
        EXPECT_EQ(node.name(), "n" + std::to_string(id));
        EXPECT_EQ(pool.idOf(&node), id);
        if (id > 0) {
            EXPECT_NE(addresses[id], addresses[id - 1]);
        }
    }
    EXPECT_EQ(pool.size(), kCount);

    // A freed record is no live node's; its id comes back with the next node.
    const NodeId freed = 4095;
    pool.destroy(freed);
    EXPECT_EQ(pool.idOf(addresses[freed]), depgraph::kNoNode);
    const NodeId again = pool.create(7, "again", nullptr, true, nullptr);
    EXPECT_EQ(again, freed);
    EXPECT_EQ(&pool[again], addresses[freed]);
    EXPECT_EQ(pool[again].name(), "again");
    EXPECT_EQ(pool.size(), kCount);
}

}  // namespace
