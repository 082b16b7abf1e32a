// Growing the graph from every node's parents and checking it for cycles.
//
// Each expansion starts a new entry order and walks the store in key order,
// expanding every node once: its parents are fetched, found or created, its
// list recorded in the entry order, and then its parents are expanded in
// turn. The walk keeps its path on an explicit stack, so depth costs memory,
// not call stack; a parent that is on the path closes a cycle and ends the
// expansion with the listing of the recorded graph (checkRecordedGraph) and
// the names of the parents and child where it was caught.
//
// A cycle closes only at a parent on the path: the walk meets every edge it
// records while the edge's child is on top of the path, so a graph recorded
// to the end holds no cycle and needs no search of its own.
#include <depgraph/internal/refresh/Expansion.h>

#include <depgraph/Errors.h>
#include <depgraph/contracts/LogRecord.h>
#include <depgraph/internal/graph/ParentsFirstWalk.h>
#include <depgraph/internal/graph/Prefetch.h>

#include <stdexcept>
#include <utility>

namespace depgraph {

void Expansion::reset() {
    NodeGraph& graph = state_.graph;
    for (auto& [type, names] : state_.store) {
        names.forEachNode([&](NodeId id) { graph[id].resetParents(); });
    }
    graph.restartEntries();
    // Nothing of the old graph can be named any more.
    state_.identityGroup.forgetUnheld();
}

void Expansion::updateDependencyGraph() {
    reset();
    std::uint64_t count = 0;
    for (const auto& [type, names] : state_.store) {
        count += names.size();
    }
    writeLogRecord(kLogLevel, "In DependencyManager::updatePendingStatusesAndExpandGraph for ",
                   count, " nodes");

    NodeGraph& graph = state_.graph;
    const PassScope pass(graph, graph.expansionPass);
    state_.scratch.forecast.startExpansion(graph, count);
    // Types are never removed, and map insertions keep references valid.
    for (auto& [type, names] : state_.store) {
        StoreWalk walk(names);
        for (NodeId id = walk.next(); id != kNoNode; id = walk.next()) {
            const DependencyNode& node = graph[id];
            writeLogRecord(kLogLevel, "Update dependency graph for", node);
            if (!node.expansionMark.isSeen(pass.id())) {
                expandFrom(id);
            }
        }
    }
}

void Expansion::expandFrom(NodeId start) {
    NodeGraph& graph = state_.graph;
    const PassScope pass(graph, graph.expansionPass);
    const std::uint32_t id = pass.id();

    // One frame per node on the path; its parents sit in parentNodes[begin, end).
    std::vector<NodeId>& parentNodes = state_.scratch.nodes;
    parentNodes.clear();
    ParentsFirstWalk<Frame> walk(state_.scratch.frames, parentNodes);

    const auto expand = [&](NodeId child, std::vector<NodeId>& list) {
        graph[child].expansionMark.enter(id);
        state_.scratch.forecast.expanded(child, graph);
        const std::size_t begin = list.size();
        state_.parentLists.append(child, list);
        const std::size_t end = list.size();
        const bool large = graph.pool.size() > kPrefetchFromNodes;
        if (large) {
            for (std::size_t i = begin; i < end; ++i) {
                prefetch(&graph[list[i]]);
            }
        }
        bool closesCycle = false;
        for (std::size_t i = begin; i < end; ++i) {
            const DependencyNode& parent = graph[list[i]];
            closesCycle = closesCycle || parent.expansionMark.isOnPath(id);
            // A parent not expanded yet is asked for its parents soon.
            if (large && !parent.expansionMark.isSeen(id)) {
                prefetch(parent.updateable());
            }
        }
        try {
            recordEdges(child, list, begin);
            if (closesCycle) {
                state_.cycleErrors.checkRecordedGraph();
            }
        } catch (const std::exception& error) {
            state_.cycleErrors.throwCyclic(state_.parentLists.infos(child), graph[child], error);
        }
    };

    walk.runFrom(
        start, [&](NodeId parent, Frame&) { return !graph[parent].expansionMark.isSeen(id); },
        expand,
        [&](Frame& done, Frame*) {
            graph[done.node].expansionMark.finish(id);
            state_.scratch.forecast.finished(done.node, graph);
        });
}

void Expansion::recordEdges(NodeId child, const std::vector<NodeId>& parents, std::size_t begin) {
    state_.graph.entries.record(child, parents.data() + begin, parents.size() - begin);
}

}  // namespace depgraph
