// VisitForecast: which nodes a walk will reach next, as the expansions went.
//
// The expansion asks objects for their parents, and the pending and update
// passes visit the nodes, in the order of a depth-first walk from each
// stored node in name order. They reach records and the host's objects all
// over memory, and in a large graph each one reached waits for memory. But
// the walks of one refresh go the same way, and over an unchanged graph an
// expansion goes the way the last one went. So the expansion records its
// nodes in the order it expands them (the way of the pending pass that
// follows and of the next expansion) and in the order it finishes them (the
// order in which the update pass updates them when every node is pending;
// this one in every graph, as the pending pass's order).
// Each step of a walk then starts loading the record of the node a few steps
// ahead on its way, and for the node half as far ahead, whose record is
// loaded by then, its object and the records of the parents its list names.
//
// A forecast is a hint only: a record is read for its object pointer and
// its parent list, and neither is followed; a walk that goes another way
// than forecast wastes a few loads, nothing else. Ids stay below the pool's
// high-water mark and the pool never frees a slot, and a list is read only
// where it lies inside the arena, so reading a record that was freed or
// reused since is harmless. Recording starts once the graph is large (also
// in the middle of an expansion that makes it large); below that, records
// and objects stay in the cache and the walks need no forecast.
//
// The finish order is more than a hint: it is exactly the nodes the last
// expansion finished, each after its parents, and the pending pass that
// follows a full expansion may work statuses out over it (finishOrder); it
// checks first that the lists still stand as they were expanded.
//
// Internal to the library.
#pragma once

#include <depgraph/internal/graph/NodeGraph.h>
#include <depgraph/internal/graph/Prefetch.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace depgraph {

class VisitForecast {
public:
    // An expansion of a store of `stored` nodes starts: it follows the way
    // of the last one.
    void startExpansion(const NodeGraph& graph, std::size_t stored) {
        lastExpansion_.swap(expansion_);
        lastOffset_ = recording_ ? offset_ : 0;
        expansion_.clear();
        finishes_.clear();
        steps_ = 0;
        offset_ = 0;
        pending_ = Cursor{};
        updates_ = Cursor{};
        recording_ = large(graph);
        if (!recording_ && !lastExpansion_.empty()) {
            // Small again: the old ways are given back.
            std::vector<NodeId>().swap(lastExpansion_);
            std::vector<NodeId>().swap(expansion_);
            std::vector<NodeId>().swap(finishes_);
        }
        expansions_ = lastExpansion_.empty() ? Cursor{} : Cursor{&lastExpansion_, lastOffset_};
        finishes_.reserve(stored);
    }
    // The expansion expands `id`.
    void expanded(NodeId id, const NodeGraph& graph) {
        if (startRecording(graph)) {
            expansion_.push_back(id);
        }
        expansions_.step(graph, true);
        ++steps_;
    }
    // The expansion finished `id`. Finishes are recorded in every graph:
    // the pending pass works statuses out in that order (finishOrder).
    void finished(NodeId id, const NodeGraph& graph) {
        startRecording(graph);
        finishes_.push_back(id);
    }
    // Every node the last expansion finished, in the order it finished them:
    // each after all of its parents. Valid until the next expansion starts.
    const std::vector<NodeId>& finishOrder() const { return finishes_; }
    // The pending pass starts: it enters nodes in the order the expansion
    // expanded them, until the next expansion.
    void startPending() { pending_ = recording_ ? Cursor{&expansion_, offset_} : Cursor{}; }
    // The pending pass enters a node.
    void entering(const NodeGraph& graph) { pending_.step(graph, false); }
    // An update pass over the whole store starts: it updates nodes in the
    // order in which the expansion finished them, until the next expansion.
    void startUpdates() { updates_ = recording_ ? Cursor{&finishes_, 0} : Cursor{}; }
    // An update pass that goes its own way (over the pending nodes of an
    // incremental refresh) starts: nothing is forecast.
    void stopUpdates() { updates_ = Cursor{}; }
    // The update pass is about to update a node.
    void updating(const NodeGraph& graph) { updates_.step(graph, true); }

private:
    static constexpr std::size_t kAhead = 6;
    static constexpr std::uint32_t kParentsAhead = 8;  // of a long list, the first

    static bool large(const NodeGraph& graph) { return graph.pool.size() > kPrefetchFromNodes; }

    // Whether this expansion records; it starts when the graph grows large,
    // and the ways then begin at the steps taken so far.
    bool startRecording(const NodeGraph& graph) {
        if (!recording_ && large(graph)) {
            recording_ = true;
            offset_ = steps_;
        }
        return recording_;
    }

    // A walk along a way, which begins at its step `offset`.
    struct Cursor {
        const std::vector<NodeId>* way = nullptr;
        std::size_t offset = 0;
        std::size_t at = 0;

        // Loads the record of the node two steps ahead, and for the node one
        // step ahead, whose record is loaded by then, its object (`objects`)
        // and the records of the parents its list names as last fetched.
        void step(const NodeGraph& graph, bool objects) {
            if (way == nullptr) {
                return;
            }
            const std::vector<NodeId>& ids = *way;
            const std::size_t far = at + 2 * kAhead;
            if (far >= offset && far - offset < ids.size()) {
                prefetch(&graph[ids[far - offset]]);
            }
            const std::size_t near = at + kAhead;
            if (near >= offset && near - offset < ids.size()) {
                const DependencyNode& node = graph[ids[near - offset]];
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

    bool recording_ = false;
    std::size_t steps_ = 0;        // expansions of this expansion pass so far
    std::size_t offset_ = 0;       // where expansion_ begins among them
    std::size_t lastOffset_ = 0;   // where lastExpansion_ begins in its pass
    std::vector<NodeId> lastExpansion_;
    std::vector<NodeId> expansion_;
    std::vector<NodeId> finishes_;
    Cursor expansions_;
    Cursor pending_;
    Cursor updates_;
};

}  // namespace depgraph
