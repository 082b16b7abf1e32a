// The incremental refresh's search for a cycle below the changed lists.
#include <depgraph/internal/refresh/ChangedCycleSearch.h>

namespace depgraph {

// Walks down from each root with frames_ holding the current path, each frame keeping the index of
// the next child to try. A node's mark is unseen, on the path or done, and meeting a child that is
// on the path means a cycle. Marks count only for their searchId, so a node finished under one
// root is not searched again under the next, and each run needs an id these marks have not seen.
bool ChangedCycleSearch::run(const std::vector<NodeId>& roots, const std::vector<NodeId>& asking,
                             std::size_t first, std::uint32_t searchId, Found& found) {
    NodeGraph& graph = graph_;
    using Frame = ExpansionLists::SearchFrame;
    std::vector<Frame>& frames = frames_;
    frames.clear();
    for (const NodeId root : roots) {
        if (!store_.storedHere(root) || graph[root].pendingMark.isSeen(searchId)) {
            continue;
        }
        graph[root].pendingMark.enter(searchId);
        frames.push_back({root, 0});
        while (!frames.empty()) {
            Frame& top = frames.back();
            const std::vector<NodeId>& children = graph.childrenOf(top.node);
            if (top.next == children.size()) {
                graph[top.node].pendingMark.finish(searchId);
                frames.pop_back();
                continue;
            }
            // The index moves on before the push below, because push_back may move the frames and
            // leave `top` dangling.
            const NodeId child = children[top.next++];
            DependencyNode& node = graph[child];
            if (node.pendingMark.isDone(searchId) || !store_.storedHere(child)) {
                continue;
            }
            if (node.pendingMark.isOnPath(searchId)) {
                // The child is marked as on the path, so its frame is on the stack and this loop
                // needs no end check.
                auto onCycle = frames.begin();
                while (onCycle->node != child) {
                    ++onCycle;
                }
                NodeId closer = child;
                // Positions are stored plus one, so 0 means none found yet. With asking {5, 8, 3,
                // 8}, first 1 and a cycle of 8 and 3, node 8 is found at 4 and node 3 at 3, so the
                // closer is 8. If no cycle node was asked from `first` on, it stays the repeated
                // child.
                std::size_t latest = 0;
                for (; onCycle != frames.end(); ++onCycle) {
                    for (std::size_t at = asking.size(); at > first; --at) {
                        if (asking[at - 1] == onCycle->node) {
                            if (at > latest) {
                                latest = at;
                                closer = onCycle->node;
                            }
                            break;
                        }
                    }
                }
                found.closer = closer;
                found.repeated = child;
                found.path.clear();
                // The path starts at the root, so it can include nodes above the cycle: path 1, 2,
                // 3 with 2 repeated has the cycle 2, 3.
                for (const Frame& frame : frames) {
                    found.path.push_back(frame.node);
                }
                return true;
            }
            node.pendingMark.enter(searchId);
            frames.push_back({child, 0});
        }
    }
    return false;
}

}  // namespace depgraph
