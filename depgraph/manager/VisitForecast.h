// VisitForecast: which nodes a walk will reach next, as the walks before it
// went.
//
// The expansion asks objects for their parents, and the update pass updates
// them, in the order of a depth-first walk from each stored node in name
// order. They reach the host's objects all over memory, and in a large graph
// each object reached waits for memory. Over an unchanged graph a walk goes
// the way the last one went: the expansion records its nodes in the order it
// expands them (the forecast for the next expansion) and in the order it
// finishes them (the order in which the update pass that follows updates
// them when every node is pending). Each step of a walk then starts loading
// the record a few steps ahead on the forecast, and the object of the node
// half as far ahead, whose record is loaded by then.
//
// A forecast is a hint only: a record is read for its object pointer, which
// is never followed, and a walk that goes another way than forecast wastes a
// few loads, nothing else. Ids stay below the pool's high-water mark and the
// pool never frees a slot, so reading a record that was freed or reused since
// is harmless. Kept only for large graphs, where records and objects do not
// stay in the cache.
//
// Internal to the library.
#pragma once

#include <depgraph/manager/NodeGraph.h>
#include <depgraph/node/Prefetch.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace depgraph {

class VisitForecast {
public:
    // An expansion starts; it follows the way of the last one. Off, nothing
    // is recorded or forecast, and what was recorded is given back.
    void startExpansion(bool on) {
        on_ = on;
        pending_ = Cursor{};
        updates_ = Cursor{};
        if (!on) {
            std::vector<NodeId>().swap(lastExpansion_);
            std::vector<NodeId>().swap(expansion_);
            std::vector<NodeId>().swap(finishes_);
            expansions_ = Cursor{};
            return;
        }
        lastExpansion_.swap(expansion_);
        expansion_.clear();
        finishes_.clear();
        expansions_ = Cursor{&lastExpansion_, 0, true};
    }
    // The expansion expands `id`: recorded, and one step on the last
    // expansion's way.
    void expanded(NodeId id, const NodeGraph& graph) {
        if (on_) {
            expansion_.push_back(id);
            expansions_.step(graph);
        }
    }
    // The expansion finished `id`.
    void finished(NodeId id) {
        if (on_) {
            finishes_.push_back(id);
        }
    }
    // The pending pass starts: it enters nodes in the order the expansion
    // expanded them, until the next expansion.
    void startPending() { pending_ = on_ ? Cursor{&expansion_, 0, false} : Cursor{}; }
    // The pending pass enters a node.
    void entering(const NodeGraph& graph) { pending_.step(graph); }
    // An update pass over the whole store starts: it updates nodes in the
    // order in which the last expansion finished them, until the next
    // expansion.
    void startUpdates() { updates_ = on_ ? Cursor{&finishes_, 0, true} : Cursor{}; }
    // The update pass is about to update a node.
    void updating(const NodeGraph& graph) { updates_.step(graph); }

private:
    static constexpr std::size_t kAhead = 6;
    static constexpr std::uint32_t kParentsAhead = 8;  // of a long list, the first

    struct Cursor {
        const std::vector<NodeId>* way = nullptr;
        std::size_t at = 0;
        bool objects = false;  // the walk reaches the nodes' objects

        // Loads the record of the node two steps ahead, and for the node one
        // step ahead, whose record is loaded by then, its object and the
        // records of the parents its list names as last fetched.
        void step(const NodeGraph& graph) {
            if (way == nullptr) {
                return;
            }
            const std::vector<NodeId>& ids = *way;
            if (at + 2 * kAhead < ids.size()) {
                prefetch(&graph[ids[at + 2 * kAhead]]);
            }
            if (at + kAhead < ids.size()) {
                const DependencyNode& node = graph[ids[at + kAhead]];
                if (objects) {
                    prefetch(node.updateable());
                }
                const std::size_t begin = node.parentsBegin();
                const std::size_t end = begin + std::min(node.parentCount(), kParentsAhead);
                if (!node.parentsUnresolved() && end <= graph.parents.size()) {
                    for (std::size_t i = begin; i < end; ++i) {
                        const NodeId parent = graph.parents[i].node();
                        if (parent != kNoNode) {
                            prefetch(&graph[parent]);
                        }
                    }
                }
            }
            ++at;
        }
    };

    bool on_ = false;
    std::vector<NodeId> lastExpansion_;
    std::vector<NodeId> expansion_;
    std::vector<NodeId> finishes_;
    Cursor expansions_;
    Cursor pending_;
    Cursor updates_;
};

}  // namespace depgraph
