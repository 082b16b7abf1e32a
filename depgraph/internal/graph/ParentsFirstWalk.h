#pragma once

// ParentsFirstWalk: the manager's depth-first walk towards the parents, on an
// explicit stack, so that depth costs memory and not call stack.
//
// Contract. The walk works on a stack of frames and one list of nodes. A
// frame stands for a node on the path (or for a root with no node) and owns
// list[begin, end), the nodes it visits, in order; `next` is the first one
// not visited yet. `run` takes the top frame's next node and asks
// `visit(node, top)`; when that returns true the node is entered:
// `enter(node, list)` appends the nodes to visit from it (its parents) to the
// list, and a frame over them goes on top. A frame whose nodes are all
// visited is left: `leave(frame, below)` gets the frame and the one beneath
// it (null for the bottom frame) while the frame's nodes are still in the
// list, then the frame is popped and its nodes dropped from the list, except
// for the bottom frame's, which stay in place. So a node is left after every
// node entered from it: parents first. `run` returns when the stack is
// empty. The callbacks may throw; the stack and list are then left as they
// stand, and the next walk clears the stack. `path` lists the nodes of the
// frames on the stack, bottom first, without the root frame.
//
// `Frame` is an aggregate with members `node`, `begin`, `end` and `next`; the
// walk value-initialises the others.

#include <depgraph/internal/graph/DependencyNode.h>

#include <cstddef>
#include <vector>

namespace depgraph {

template <class Frame>
class ParentsFirstWalk {
public:
    // Both are kept by the caller so that many walks allocate nothing; the
    // stack is cleared here, the list is taken as it is.
    ParentsFirstWalk(std::vector<Frame>& frames, std::vector<NodeId>& list)
        : frames_(frames), list_(list) {
        frames_.clear();
    }

    // Puts a frame for `node` (kNoNode for a root) over list[begin, size()).
    void push(NodeId node, std::size_t begin) {
        Frame& frame = frames_.emplace_back();
        frame.node = node;
        frame.begin = begin;
        frame.end = list_.size();
        frame.next = begin;
    }

    // Enters `node` as the walk enters a node, then runs.
    template <class Visit, class Enter, class Leave>
    void runFrom(NodeId node, Visit&& visit, Enter&& enter, Leave&& leave) {
        const std::size_t begin = list_.size();
        enter(node, list_);
        push(node, begin);
        run(visit, enter, leave);
    }

    template <class Visit, class Enter, class Leave>
    void run(Visit&& visit, Enter&& enter, Leave&& leave) {
        while (!frames_.empty()) {
            Frame& top = frames_.back();
            if (top.next < top.end) {
                const NodeId node = list_[top.next++];
                if (visit(node, top)) {
                    const std::size_t begin = list_.size();
                    enter(node, list_);
                    push(node, begin);
                }
                continue;
            }
            Frame* below = frames_.size() > 1 ? &frames_[frames_.size() - 2] : nullptr;
            leave(top, below);
            if (below != nullptr) {
                list_.resize(top.begin);
            }
            frames_.pop_back();
        }
    }

    // How many frames are on the stack, the root frame included.
    std::size_t depth() const { return frames_.size(); }

    std::vector<NodeId> path() const {
        std::vector<NodeId> onPath;
        for (const Frame& frame : frames_) {
            if (frame.node != kNoNode) {
                onPath.push_back(frame.node);
            }
        }
        return onPath;
    }

private:
    std::vector<Frame>& frames_;
    std::vector<NodeId>& list_;
};

}  // namespace depgraph
