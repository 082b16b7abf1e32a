#include <depgraph/manager/NodeGraph.h>

#include <utility>

namespace depgraph {

// An id is a position in typeNames_: the first type gets 0, the second 1.
std::uint32_t NodeGraph::typeId(const std::string& type) {
    const auto found = typeIds_.find(type);
    if (found != typeIds_.end()) {
        return found->second;
    }
    const auto id = static_cast<std::uint32_t>(typeNames_.size());
    typeNames_.push_back(type);
    try {
        typeIds_.emplace(type, id);
    } catch (...) {
        // Both tables must agree: a name left behind would be appended again under another id by
        // the next call.
        typeNames_.pop_back();
        throw;
    }
    return id;
}

const DependencyNode::ListenerSet* NodeGraph::keep(
    std::unique_ptr<const DependencyNode::ListenerSet> set) {
    listenerSets_.push_back(std::move(set));
    return listenerSets_.back().get();
}

void NodeGraph::release(NodeId id) {
    DependencyNode& node = pool[id];
    if (--node.holds == 0 && node.names == 0) {
        free(id);
    }
}

void NodeGraph::unname(NodeId id) {
    DependencyNode& node = pool[id];
    if (--node.names == 0 && node.holds == 0) {
        free(id);
    }
}

void NodeGraph::retire(NodeId id) {
    if (depth > 0) {
        retired_.push_back(id);  // the store's hold passes to the list
    } else {
        release(id);
        clearParentLists();  // a list resolved before may name it
    }
}

void NodeGraph::releaseRetired() {
    std::vector<NodeId> released;
    released.swap(retired_);
    for (const NodeId id : released) {
        release(id);
    }
    if (!released.empty()) {
        // A list resolved before may name a node freed now.
        clearParentLists();
    }
}

void NodeGraph::startVertexGeneration(std::uint64_t generation) {
    vertexGeneration_ = generation;
    std::vector<NodeId> freed;
    freed.swap(vertexOnly_);
    for (const NodeId id : freed) {
        pool.destroy(id);
    }
}

void NodeGraph::free(NodeId id) {
    DependencyNode& node = pool[id];
    if (node.vertexGeneration == vertexGeneration_ && vertexGeneration_ != 0) {
        // The validater can still name it: keep the record until it forgets.
        vertexOnly_.push_back(id);
        return;
    }
    pool.destroy(id);
}

}  // namespace depgraph
