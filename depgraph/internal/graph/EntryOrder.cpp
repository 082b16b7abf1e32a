/*
 * Numbers nodes as they are recorded and answers each node's edges from its arena list, or from a
 * kept copy once the two differ. Both forms lead to entry numbers: the arena's are read through
 * the parent's record at each step, the copy's are fixed. Callers must therefore announce a list
 * change before making it.
 */
#include <depgraph/internal/graph/EntryOrder.h>

namespace depgraph {

void EntryOrder::restart() {
    // Stamps hold the era above two flag bits, so raising it voids every node's number without
    // visiting the nodes.
    ++era_;
    entered_.clear();
    kept_.clear();
    holes_ = 0;
}

std::uint32_t EntryOrder::numberAnew(NodeId id) {
    DependencyNode& node = pool_[id];
    if ((node.entryStamp >> 2) == era_ && (node.entryStamp & kHole) != 0 && id < children_.size()) {
        // The lists that name it name its hole: kept so before it moves.
        for (const NodeId child : children_[id]) {
            // With 8 slots taken, a node that left slot 3 gets number 8; an arena list read after
            // that would give 8 instead of 3.
            willChange(child);
        }
    }
    if (!numbered(node)) {
        entered_.push_back(id);
        node.entry = static_cast<std::uint32_t>(entered_.size() - 1);
        node.entryStamp = era_ << 2;
    }
    return node.entry;
}

void EntryOrder::record(NodeId child, const NodeId* parents, std::size_t count) {
    number(child);
    for (std::size_t i = 0; i < count; ++i) {
        number(parents[i]);
    }
    DependencyNode& node = pool_[child];
    bool asListed = !node.parentsUnresolved() && node.parentCount() == count;
    for (std::size_t i = 0; asListed && i < count; ++i) {
        asListed = arena_[node.parentsBegin() + i].node() == parents[i];
    }
    if (asListed) {
        if (!kept_.empty()) {
            kept_.erase(child);
        }
    } else {
        // Parents were numbered above, so their entries are valid to copy here.
        std::vector<std::uint32_t>& kept = kept_[child];
        kept.clear();
        for (std::size_t i = 0; i < count; ++i) {
            kept.push_back(pool_[parents[i]].entry);
        }
    }
    node.entryStamp |= kRecorded;
}

void EntryOrder::keepAside(NodeId child) {
    const DependencyNode& node = pool_[child];
    std::vector<std::uint32_t>& kept = kept_[child];
    kept.reserve(node.parentCount());
    for (std::uint32_t i = 0; i < node.parentCount(); ++i) {
        kept.push_back(pool_[arena_[node.parentsBegin() + i].node()].entry);
    }
}

void EntryOrder::leave(NodeId id) {
    DependencyNode& node = pool_[id];
    if (!numbered(node)) {
        return;
    }
    // Dropping kRecorded ends the node's edges, while its entry stays readable for lists naming
    // it.
    node.entryStamp = (era_ << 2) | kHole;
    kept_.erase(id);
    ++holes_;
}

EntryOrder::Cursor EntryOrder::edges(NodeId id) const {
    const DependencyNode& node = pool_[id];
    if (!recorded(node)) {
        return {nullptr, 0, 0};
    }
    const auto kept = kept_.find(id);
    if (kept != kept_.end()) {
        return {kept->second.data(), 0, static_cast<std::uint32_t>(kept->second.size())};
    }
    return {nullptr, node.parentsBegin(), node.parentsBegin() + node.parentCount()};
}

}  // namespace depgraph
