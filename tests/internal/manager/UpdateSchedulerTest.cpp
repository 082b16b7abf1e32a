// The incremental pass's order: the store's numbers follow type, then
// byte-wise name order and go stale with every name added, replaced or
// removed in any type; the scheduler hands out its list in order, takes an
// offered node in its turn when it is ahead of the last one taken (also
// when offered between ready() and take()) and drops one behind.
#include <depgraph/internal/graph/NodeGraph.h>
#include <depgraph/internal/store/StoreRanks.h>
#include <depgraph/internal/store/TypeNodes.h>
#include <depgraph/internal/update/UpdateScheduler.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using depgraph::NodeGraph;
using depgraph::NodeId;
using depgraph::StoreRanks;
using depgraph::TypeNodes;
using depgraph::UpdateScheduler;

class OrderFixture : public ::testing::Test {
protected:
    NodeId add(const std::string& type, const std::string& name) {
        const std::uint32_t typeId = graph_.typeId(type);
        const NodeId id = graph_.pool.create(typeId, name, nullptr, true, nullptr);
        store_.try_emplace(type, graph_.pool, typeId).first->second.insert(id);
        return id;
    }
    NodeId make(const std::string& type, const std::string& name) {
        return graph_.pool.create(graph_.typeId(type), name, nullptr, true, nullptr);
    }
    std::vector<NodeId> takeAll(UpdateScheduler& scheduler) {
        std::vector<NodeId> taken;
        while (scheduler.ready()) {
            taken.push_back(scheduler.take());
        }
        return taken;
    }

    NodeGraph graph_;
    std::map<std::string, TypeNodes> store_;
    std::vector<NodeId> reported_;
};

TEST_F(OrderFixture, RanksFollowTypeThenByteWiseNameOrderAndGoStaleOnEveryChange) {
    const NodeId b2 = add("b", "x");
    const NodeId aHigh = add("a", "\xff");
    const NodeId aUpper = add("a", "Z");
    const NodeId aLong = add("a", "abcdefgh2");
    const NodeId aShort = add("a", "abcdefgh1");
    StoreRanks ranks;
    EXPECT_FALSE(ranks.current(store_));
    ranks.take(store_);
    ASSERT_TRUE(ranks.current(store_));
    EXPECT_EQ(ranks.stored(), 5u);
    const std::vector<NodeId> expected{aUpper, aShort, aLong, aHigh, b2};
    for (std::uint32_t at = 0; at < expected.size(); ++at) {
        EXPECT_EQ(ranks.of(expected[at]), at);
    }
    EXPECT_EQ(ranks.of(make("a", "free")), StoreRanks::kNone);

    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Change> changes{
        {"insert into a type", [&] { add("b", "y"); }},
        {"new type", [&] { add("c", "z"); }},
        {"replace", [&] { store_.at("a").replace(make("a", "Z")); }},
        {"erase", [&] { store_.at("b").erase("x"); }},
    };
    for (const Change& change : changes) {
        ranks.take(store_);
        ASSERT_TRUE(ranks.current(store_)) << change.what;
        change.apply();
        EXPECT_FALSE(ranks.current(store_)) << change.what;
    }
    // A copied type counts on from the original.
    ranks.take(store_);
    std::map<std::string, TypeNodes> copy(store_);
    EXPECT_TRUE(ranks.current(copy));
}

TEST_F(OrderFixture, SchedulerTakesOffersAheadInTheirTurnAndDropsThoseBehind) {
    const NodeId a = add("t", "a");
    const NodeId c = add("t", "c");
    const NodeId e = add("t", "e");
    const NodeId b = add("t", "b");
    const NodeId d = add("t", "d");
    const NodeId f = add("t", "f");
    const NodeId other = add("u", "a");

    {
        // Offered after c is taken: b is behind, f and d ahead; u ignored.
        const std::vector<NodeId> order{a, c, e};
        UpdateScheduler scheduler(graph_, order, reported_, graph_.typeId("t"), false);
        std::vector<NodeId> taken;
        while (scheduler.ready()) {
            const NodeId id = scheduler.take();
            taken.push_back(id);
            if (id == c) {
                scheduler.offer(f, graph_[f].type());
                scheduler.offer(b, graph_[b].type());
                scheduler.offer(d, graph_[d].type());
                scheduler.offer(other, graph_[other].type());
            }
        }
        EXPECT_EQ(taken, (std::vector<NodeId>{a, c, d, e, f}));
    }
    {
        // Offered while ready() holds e found but not taken: d comes first,
        // then e; an offer of a node already taken is dropped.
        const std::vector<NodeId> order{a, c, e};
        UpdateScheduler scheduler(graph_, order, reported_, 0, true);
        EXPECT_TRUE(scheduler.ready());
        EXPECT_EQ(scheduler.take(), a);
        EXPECT_EQ(scheduler.take(), c);
        EXPECT_TRUE(scheduler.ready());
        scheduler.offer(d, graph_[d].type());
        scheduler.offer(a, graph_[a].type());
        scheduler.offer(other, graph_[other].type());
        EXPECT_EQ(takeAll(scheduler), (std::vector<NodeId>{d, e, other}));
    }
    {
        // An offer found by ready() and then put back for an earlier one.
        const std::vector<NodeId> order{a};
        UpdateScheduler scheduler(graph_, order, reported_, 0, true);
        EXPECT_EQ(scheduler.take(), a);
        scheduler.offer(e, graph_[e].type());
        EXPECT_TRUE(scheduler.ready());
        scheduler.offer(c, graph_[c].type());
        EXPECT_EQ(takeAll(scheduler), (std::vector<NodeId>{c, e}));
    }
    const std::vector<NodeId> order{a, b};
    reported_ = {c};  // cleared when the scheduler starts
    UpdateScheduler scheduler(graph_, order, reported_, 0, true);
    scheduler.report(b);
    scheduler.report(a);
    EXPECT_EQ(scheduler.reported(), (std::vector<NodeId>{b, a}));
}

}  // namespace
