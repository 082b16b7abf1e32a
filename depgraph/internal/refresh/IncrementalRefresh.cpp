// The incremental refresh: the host promises to report every node whose
// parent list changed, so a refresh asks only
//   - the nodes reported (ModifyNode, CreateNode) or created since the last
//     refresh, and the nodes created on the way, and
//   - the children of nodes that left the store,
// and keeps every other node's recorded list. From the nodes asked it finds
// what else it must touch through the graph's child links:
//   - a cycle needs a new edge, so the check walks down from the nodes asked;
//   - pending spreads down from the nodes asked (the pending nodes of the
//     store are closed under children after every refresh);
//   - the update pass walks the list of pending nodes in type, then name
//     order, and does for each what the walk over the store does.
// The entry order takes the same changes: the nodes asked (and those whose
// kept list a lookup pointed at a replaced parent's successor) have their
// lists recorded anew, nodes new to the graph get the next numbers, and the
// nodes that left the store leave it (holes, left out of the dump and the
// unreferenced nodes). So its numbers follow when a node first entered the
// graph rather than the order of a walk over the store; it is numbered anew
// in walk order when the holes make up half of it, and whenever the core's
// knowledge is not exact.
//
// When the core's own knowledge is not exact (the first incremental refresh
// after full ones, after a failed refresh, after another manager sharing the
// nodes ran an operation), the pending statuses come from the walk over the
// store instead and the list is rebuilt from the store: that costs a walk,
// but asks nothing.
//
// Here: the incremental expansion and the renumbering of the entry order
// (Expansion); the core runs them, with the pruning and the pending status,
// in ManagerCore::refreshIncrementally (RefreshCycle.cpp).
#include <depgraph/internal/refresh/Expansion.h>

#include <depgraph/internal/graph/ParentsFirstWalk.h>
#include <depgraph/internal/refresh/ChangedCycleSearch.h>
#include <depgraph/internal/store/StoreOrder.h>

#include <depgraph/contracts/LogRecord.h>
#include <depgraph/internal/update/StatusMerge.h>

#include <algorithm>
#include <queue>
#include <stdexcept>
#include <string>

namespace depgraph {

void Expansion::expandChanged(std::vector<NodeId>& asking) {
    NodeGraph& graph = state_.graph;
    ExpansionLists& working = lists_;
    // What must be asked: the reports and creations since the last refresh,
    // and the children of the nodes that left the store.
    std::vector<NodeId>& ask = working.ask;
    state_.changeLog.takeToAsk(ask);
    std::vector<NodeId> removed;
    state_.changeLog.takeRemoved(removed);
    for (const NodeId id : removed) {
        DependencyNode& node = graph[id];
        if (node.id() != id || state_.storedHere(id)) {
            continue;  // freed, or its slot holds another node by now
        }
        const std::vector<NodeId>& children = graph.childrenOf(id);
        ask.insert(ask.end(), children.begin(), children.end());
        if (graph.entries.numbered(node)) {
            graph.leaveEntries(id);
        }
    }
    const std::size_t first = asking.size();
    asking.insert(asking.end(), ask.begin(), ask.end());
    ask.erase(std::remove_if(ask.begin(), ask.end(),
                             [&](NodeId id) { return !state_.storedHere(id); }),
              ask.end());
    std::sort(ask.begin(), ask.end(), StoreOrder{&graph});
    ask.erase(std::unique(ask.begin(), ask.end()), ask.end());
    writeLogRecord(kLogLevel, "In DependencyManager::refreshDependencies incrementally for ",
                   static_cast<std::uint64_t>(ask.size()), " nodes");

    for (const NodeId id : ask) {
        graph[id].resetParents();
    }
    const PassScope pass(graph, graph.expansionPass);
    const std::uint32_t passId = pass.id();

    // Asks each node whose parents are not known, and the parents it names
    // that are new, depth first on an explicit stack.
    std::vector<NodeId>& stack = working.stack;
    std::vector<NodeId>& parents = working.parents;
    std::vector<NodeId>& previous = working.previous;
    std::vector<NodeId>& cycleRoots = working.cycleRoots;
    std::vector<ExpansionLists::SearchFrame>& frames = working.frames;
    stack.clear();
    cycleRoots.clear();
    for (const NodeId start : ask) {
        if (graph[start].parentsKnown() || graph[start].expansionMark.isSeen(passId)) {
            continue;
        }
        stack.push_back(start);
        graph[start].expansionMark.enter(passId);
        while (!stack.empty()) {
            const NodeId id = stack.back();
            stack.pop_back();
            writeLogRecord(kLogLevel, "Update dependency graph for", graph[id]);
            // The list as recorded before: a node that names the same parents
            // again adds no edge, so no cycle can run through it.
            const DependencyNode& before = graph[id];
            const bool hadList =
                !before.parentsUnresolved() && graph.entries.numbered(before);
            previous.clear();
            for (std::uint32_t i = 0; hadList && i < before.parentCount(); ++i) {
                previous.push_back(graph.parents[before.parentsBegin() + i].node());
            }
            parents.clear();
            state_.parentLists.append(id, parents);
            asking.push_back(id);
            if (!hadList || previous != parents || state_.changeLog.checkEveryAsked()) {
                cycleRoots.push_back(id);
            }
            try {
                recordEdges(id, parents, 0);
            } catch (const std::exception& error) {
                state_.cycleErrors.throwCyclic(state_.parentLists.infos(id), graph[id], error);
            }
            graph[id].expansionMark.finish(passId);
            for (auto it = parents.rbegin(); it != parents.rend(); ++it) {
                DependencyNode& parent = graph[*it];
                if (!parent.parentsKnown() && !parent.expansionMark.isSeen(passId)) {
                    parent.expansionMark.enter(passId);
                    stack.push_back(*it);
                }
            }
        }
    }
    state_.changeLog.forgetAnswered(graph);

    // Lists kept, but pointed at other nodes by a lookup since (a parent
    // without an object is replaced at every lookup): their edges anew.
    std::vector<NodeId> relinked;
    state_.changeLog.takeRelinked(relinked);
    for (const NodeId id : relinked) {
        DependencyNode& node = graph[id];
        if (!state_.storedHere(id) || !node.parentsKnown() || node.expansionMark.isSeen(passId)) {
            continue;
        }
        node.expansionMark.finish(passId);
        parents.clear();
        state_.forEachRecordedParent(node, [&](const DependencyNode* parent) {
            if (parent != nullptr) {
                parents.push_back(parent->id());
            }
        });
        recordEdges(id, parents, 0);
        asking.push_back(id);
        cycleRoots.push_back(id);
    }

    // A cycle runs through a new edge, so through a node asked whose list
    // changed (ChangedCycleSearch).
    const PassScope search(graph, graph.pendingPass);
    ChangedCycleSearch::Found found;
    if (ChangedCycleSearch(graph, state_.store, frames)
            .run(cycleRoots, asking, first, search.id(), found)) {
        try {
            state_.cycleErrors.checkRecordedGraph();
        } catch (const std::exception& error) {
            state_.cycleErrors.throwCyclic(state_.parentLists.infos(found.closer),
                                           graph[found.closer], error);
        }
        state_.cycleErrors.throwCycle(found.repeated, found.path);
    }
    if (graph.entries.holes() > 1024 && graph.entries.holes() * 2 > graph.entries.size()) {
        renumberEntries();
    }
    releaseLarge(ask);
    releaseLarge(stack);
    releaseLarge(parents);
    releaseLarge(previous);
    releaseLarge(cycleRoots);
    releaseLarge(frames);
}

void Expansion::renumberEntries() {
    NodeGraph& graph = state_.graph;
    graph.restartEntries();
    state_.identityGroup.forgetUnheld();

    // The expansion's walk: the store in order, each node's parents in list
    // order, each node once; here over the recorded lists.
    const std::uint32_t passId = graph.pool.newPassId();
    std::vector<Frame> frames;
    std::vector<NodeId> parents;
    ParentsFirstWalk<Frame> walk(frames, parents);
    const auto expand = [&](NodeId child, std::vector<NodeId>& list) {
        DependencyNode& node = graph[child];
        node.expansionMark.enter(passId);
        const std::size_t begin = list.size();
        state_.forEachRecordedParent(node, [&](const DependencyNode* parent) {
            if (parent != nullptr) {
                list.push_back(parent->id());
            }
        });
        recordEdges(child, list, begin);
    };
    for (auto& [type, names] : state_.store) {
        names.forEachInOrder([&](NodeId start) {
            if (graph[start].expansionMark.isSeen(passId)) {
                return;
            }
            parents.clear();
            walk.runFrom(
                start,
                [&](NodeId parent, Frame&) { return !graph[parent].expansionMark.isSeen(passId); },
                expand, [&](Frame& done, Frame*) { graph[done.node].expansionMark.finish(passId); });
        });
    }
}

}  // namespace depgraph
