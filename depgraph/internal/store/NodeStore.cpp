// The store's entries per type and the names it keeps for replaced nodes.
#include <depgraph/internal/store/NodeStore.h>

#include <depgraph/internal/store/IdentityGroup.h>

namespace depgraph {

// Keeps two views of the per-type entries in step, a map by type name and a table by type id, and
// pairs each hold or name given to the shared graph with a later release or unname. Replaced nodes
// enter through keepNamed() and leave through forgetUnheld() once their holds reach zero. The
// group reaches the same state through a small adapter.
NodeStore::NodeStore(const NodeStore& other)
    : graph_(other.graph_), types_(other.types_), replaced_(other.replaced_) {
    for (auto& [type, names] : types_) {
        const std::uint32_t id = names.type();
        if (byTypeId_.size() <= id) {
            byTypeId_.resize(id + 1, nullptr);
        }
        // Points into this copy's own map; the other store's pointers would lead to its entries.
        // With type ids 0 and 3, places 1 and 2 stay null.
        byTypeId_[id] = &names;
    }
}

TypeNodes& NodeStore::typeNodes(const std::string& type) {
    const auto found = types_.find(type);
    if (found != types_.end()) {
        return found->second;
    }
    const std::uint32_t id = graph_->typeId(type);
    // Grown before the map gains the entry, so a failed allocation cannot leave a type in the map
    // but not in the table.
    if (byTypeId_.size() <= id) {
        byTypeId_.resize(id + 1, nullptr);
    }
    TypeNodes& names = types_.try_emplace(type, graph_->pool, id).first->second;
    byTypeId_[id] = &names;
    return names;
}

const DependencyNode* NodeStore::findStoredNode(const std::string& type,
                                                const std::string& name) const {
    const auto names = types_.find(type);
    if (names == types_.end()) {
        return nullptr;
    }
    const NodeId found = names->second.find(name);
    return found == kNoNode ? nullptr : &(*graph_)[found];
}

void NodeStore::keepNamed(NodeId replaced) {
    // Named only on first insertion, to match the single unname() in forgetUnheld().
    if (replaced_.insert(replaced).second) {
        graph_->name(replaced);
    }
}

void NodeStore::forgetUnheld() {
    NodeGraph& graph = *graph_;
    for (auto it = replaced_.begin(); it != replaced_.end();) {
        // Copied out, because erase() destroys the element `it` refers to.
        const NodeId id = *it;
        if (graph[id].holds == 0) {
            it = replaced_.erase(it);
            graph.unname(id);
        } else {
            ++it;
        }
    }
}

void NodeStore::holdAll() { forEachKept(&NodeGraph::hold, &NodeGraph::name); }

void NodeStore::releaseAll() { forEachKept(&NodeGraph::release, &NodeGraph::unname); }

void NodeStore::forEachKept(void (NodeGraph::*onStored)(NodeId),
                            void (NodeGraph::*onReplaced)(NodeId)) {
    NodeGraph& graph = *graph_;
    for (auto& [type, names] : types_) {
        names.forEachNode([&](NodeId id) { (graph.*onStored)(id); });
    }
    for (const NodeId id : replaced_) {
        (graph.*onReplaced)(id);
    }
}

namespace {

// Names nodes for the group by what `store` names.
class StoreNamer : public NodeNamer {
public:
    explicit StoreNamer(NodeStore& store) : store_(store) {}
    bool names(const DependencyNode& node) const override { return store_.names(node); }
    void forgetUnheld() override { store_.forgetUnheld(); }

private:
    NodeStore& store_;
};

}  // namespace

// The namer refers to `store` without owning it, so the store must outlive its use.
std::shared_ptr<NodeNamer> namerOf(NodeStore& store) { return std::make_shared<StoreNamer>(store); }

}  // namespace depgraph
