// Incremental refresh puts its pending nodes in the walk's order either by
// names or by numbers it keeps for the store, taken once enough passes
// wanted them and stale after any node added or removed. Across a run of
// single changes that goes from one way to the other and back (a node
// created, one deleted, in a store much larger than each change), every
// pass must update what a full refresh updates, in its order, with what a
// callback asks seeing the same pending nodes, and leave the same ones
// pending.
#include <support/RefreshTestSupport.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using refresh_test::Host;
using refresh_test::names;

// Types interleave in the walk's order (a before b), and names do not
// follow the graph: b/c sorts before its parent's child a/d.
class SwitchWorld {
public:
    explicit SwitchWorld(bool incremental) : host_({"a", "b"}) {
        host_.manager.setChangeCutoff(true);
        host_.manager.setIncrementalRefresh(incremental);
        add("a", "r", {});
        add("b", "c", {NodeInfo("a", "r")});
        add("a", "d", {NodeInfo("b", "c"), NodeInfo("a", "r")});
        add("b", "e", {NodeInfo("a", "d")});
        add("a", "x", {NodeInfo("b", "e"), NodeInfo("b", "c")});
        // Created last, first in the walk among the nodes below a/r.
        add("a", "b", {NodeInfo("a", "r")});
        for (int i = 0; i < 200; ++i) {
            add(i % 2 == 0 ? "a" : "b", "f" + std::to_string(1000 + i), {});
        }
        for (const NodeInfo& node : all_) {
            host_.modify(node);
        }
        host_.manager.refreshDependenciesAndUpdateNodes();
        host_.order.clear();
    }

    // Step `step`: one node reported with an answer, sometimes a node
    // created or deleted first, or a node reported that the update of b/c
    // deletes during the pass; returns what the pass updated, what the
    // callback of b/c saw pending, and what is pending afterwards.
    std::vector<std::string> step(int step) {
        if (step % 9 == 4) {
            const std::string name = "g" + std::to_string(step);
            add("a", name, {});
            host_.manager.notify(INodeListener::CreateNode, NodeInfo("a", name));
        }
        if (step % 11 == 7) {
            host_.manager.notify(INodeListener::DeleteNode,
                                 NodeInfo("b", "f" + std::to_string(1001 + 2 * step)));
        }
        static const char* const kChanged[][2] = {{"a", "r"}, {"b", "c"}, {"a", "d"}, {"b", "e"}};
        const auto& changed = kChanged[step % 4];
        host_.object(changed[0], changed[1]).answer = UpdateStatus(step % 3 == 0 ? 0 : 1, "");
        host_.modify(changed[0], changed[1]);
        if (step % 5 == 2) {
            deleteFromC_ = "f" + std::to_string(1000 + (4 * step + 3) % 200);
            host_.modify("b", deleteFromC_);
        }
        seen_.clear();
        host_.order.clear();
        host_.manager.refreshDependenciesAndUpdateNodes();
        std::vector<std::string> outcome = host_.order;
        outcome.push_back("|");
        outcome.insert(outcome.end(), seen_.begin(), seen_.end());
        outcome.push_back("|");
        for (const std::string& node : names(host_.manager.getPending())) {
            outcome.push_back(node);
        }
        return outcome;
    }

private:
    void add(const std::string& type, const std::string& name, std::vector<NodeInfo> parents) {
        testhost::TestObject& object = host_.add(type, name, std::move(parents));
        testhost::TestObject* self = &object;
        object.onUpdate = [this, self] {
            host_.order.push_back(self->label);
            if (self->label == "b/c") {
                seen_ = names(host_.manager.getPending());
                if (!deleteFromC_.empty()) {
                    host_.manager.notify(INodeListener::DeleteNode, NodeInfo("b", deleteFromC_));
                    deleteFromC_.clear();
                }
            }
            return self->answer;
        };
        all_.emplace_back(type, name);
    }

    Host host_;
    std::vector<NodeInfo> all_;
    std::vector<std::string> seen_;
    std::string deleteFromC_;
};

TEST(StoreOrderSwitchTest, EveryPassUpdatesWhatAFullRefreshUpdatesInItsOrder) {
    SwitchWorld full(false);
    SwitchWorld incremental(true);
    for (int step = 0; step < 40; ++step) {
        const std::vector<std::string> expected = full.step(step);
        ASSERT_EQ(incremental.step(step), expected) << "step " << step;
    }
}

}  // namespace
