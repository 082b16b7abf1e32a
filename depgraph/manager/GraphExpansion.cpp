// Growing the graph from every node's parents and checking it for cycles.
//
// Each expansion walks the store in key order and expands every node once:
// its parents are found or created, the edges recorded in the validater, and
// then its parents are expanded in turn. The walk keeps its path on an
// explicit stack, so depth costs memory, not call stack; a parent that is on
// the path closes a cycle and ends the expansion with the validater's
// listing and the names of the parents and child where it was caught.
#include <depgraph/manager/ManagerCore.h>

#include <depgraph/contracts/LogRecord.h>

#include <sstream>
#include <stdexcept>

namespace depgraph {

void ManagerCore::reset() {
    for (auto& [type, names] : store_) {
        for (auto& [name, node] : names) {
            node->resetParents();
        }
    }
    validater_.reset();
}

void ManagerCore::updateDependencyGraph() {
    reset();
    std::uint64_t count = 0;
    for (const auto& [type, names] : store_) {
        count += names.size();
    }
    writeLogRecord(kLogLevel, "In DependencyManager::updatePendingStatusesAndExpandGraph for ",
                   count, " nodes");

    const PassScope pass(link_->expansionPass);
    // Types are never removed, and map insertions keep iterators valid.
    for (auto& [type, names] : store_) {
        StoreWalk walk(*this, names);
        while (DependencyNode* node = walk.next()) {
            writeLogRecord(kLogLevel, "Update dependency graph for", *node);
            if (!node->expansionMark.isSeen(pass.id())) {
                node->updateDependencyGraph(0);
            }
        }
    }
    validater_.validate();
}

void ManagerCore::updateDependencyGraph(const std::vector<NodeInfo>& parents,
                                        const DependencyNode* child, int /*depth*/) {
    const PassScope pass(link_->expansionPass);
    const std::uint64_t id = pass.id();
    if (child->expansionMark.isSeen(id)) {
        return;
    }

    // One frame per node on the path; its parents sit in parentNodes[begin, end).
    struct Frame {
        const DependencyNode* node;
        std::size_t begin;
        std::size_t end;
        std::size_t next;
    };
    std::vector<Frame> frames;
    std::vector<DependencyNode*> parentNodes;
    std::vector<DependencyNode*> collected;

    const auto expand = [&](const DependencyNode* node, const std::vector<NodeInfo>& infos) {
        node->expansionMark.enter(id);
        collected.clear();
        appendNodes(infos, collected);
        bool closesCycle = false;
        for (const DependencyNode* parent : collected) {
            closesCycle = closesCycle || parent->expansionMark.isOnPath(id);
        }
        try {
            validater_.addDependencies(node, collected);
            if (closesCycle) {
                validater_.validate();
            }
        } catch (const std::exception& error) {
            throw std::runtime_error(makeCyclicErrorMessage(infos, node, error));
        }
        frames.push_back({node, parentNodes.size(), parentNodes.size() + collected.size(),
                          parentNodes.size()});
        parentNodes.insert(parentNodes.end(), collected.begin(), collected.end());
    };

    expand(child, parents);
    while (!frames.empty()) {
        Frame& top = frames.back();
        if (top.next == top.end) {
            top.node->expansionMark.finish(id);
            parentNodes.resize(top.begin);
            frames.pop_back();
            continue;
        }
        DependencyNode* parent = parentNodes[top.next++];
        if (!parent->expansionMark.isSeen(id)) {
            expand(parent, parent->getParents());
        }
    }
}

std::string ManagerCore::makeCyclicErrorMessage(const std::vector<NodeInfo>& parents,
                                                const DependencyNode* child,
                                                const std::exception& error) const {
    std::string message = error.what();
    message += "Cyclic error found while adding parents: ";
    for (const NodeInfo& parent : parents) {
        message += parent.name();
        message += ", ";
    }
    message += "to child ";
    message += nodeToInfo(child).name();
    return message;
}

void ManagerCore::throwCycle(const DependencyNode* repeated,
                             const std::vector<const DependencyNode*>& path) const {
    std::ostringstream message;
    message << "Dag has cycles\nThe following nodes form a dependency cycle:\n";
    auto from = path.begin();
    while (from != path.end() && *from != repeated) {
        ++from;
    }
    if (from == path.end()) {
        message << nodeToInfo(repeated) << '\n';
        from = path.begin();
    }
    for (; from != path.end(); ++from) {
        message << nodeToInfo(*from) << '\n';
    }
    throw std::runtime_error(message.str());
}

}  // namespace depgraph
