// Parent lists: fetched from the object once per expansion, resolved to
// nodes when fetched, and served from there to the passes that follow.
//
// A resolved entry still names the node a lookup by name would give as long
// as no node left a store since the list was resolved (the graph's detach
// count is unchanged) and the node has an object (a node without one is
// replaced by every lookup, with its "CREATE" event). Wherever either does
// not hold, the entry is looked up by name again, exactly as a list of
// NodeInfos would be, and the entry takes the answer.
#include <depgraph/internal/refresh/ParentLists.h>

#include <depgraph/contracts/NodeInfoFields.h>
#include <depgraph/internal/graph/Prefetch.h>

namespace depgraph {

namespace {

// A stamp no detach count equals for long: the list must be looked up again.
constexpr std::uint32_t kStale = ~std::uint32_t{0};

}  // namespace

void ParentLists::append(NodeId id, std::vector<NodeId>& out) {
    NodeGraph& graph = this->graph();
    // Records never move: the node's is found once.
    DependencyNode& node = graph[id];
    if (!node.parentsKnown()) {
        std::vector<NodeInfo> infos = node.requestParents();
        const auto count = static_cast<std::uint32_t>(infos.size());
        // Known from here on, as a fetched list of NodeInfos would be. A list
        // as long as the last one takes its place in the arena, and an entry
        // that names the same node as before changes no count.
        std::uint32_t begin;
        // In an incremental refresh, a list kept in place whose entry names a
        // node stored here (the store's numbers say so while they are
        // current) with an object and the fetched type and name: that node
        // is what the lookup by name would give, found without one.
        bool current = false;
        if (count != 0 && count == node.parentCount() && !node.parentsUnresolved()) {
            begin = node.parentsBegin();
            current = changes_.refreshing() && ranks_.current(store());
            node.setParents(begin, count, kStale);
        } else {
            begin = graph.startParents(id, count);
        }
        const std::uint32_t before = graph.detachCount;
        const bool large = graph.pool.size() > kPrefetchFromNodes;
        if (large && current) {
            for (std::uint32_t i = 0; i < count; ++i) {
                const NodeId recorded = graph.parents[begin + i].node();
                if (recorded != kNoNode) {
                    prefetch(&graph[recorded]);
                }
            }
        } else if (large) {
            prefetchLookups(infos);
        }
        const std::size_t first = out.size();
        try {
            TypeNodes* names = nullptr;
            const std::string* lastType = nullptr;
            for (std::uint32_t i = 0; i < count; ++i) {
                // Read in place: `infos` is ours, and no callback sees it.
                const std::string& type = NodeInfoFields::type(infos[i]);
                const std::string& name = NodeInfoFields::name(infos[i]);
                if (current) {
                    const NodeId recorded = graph.parents[begin + i].node();
                    if (recorded != kNoNode && ranks_.of(recorded) != StoreRanks::kNone) {
                        const DependencyNode& parent = graph[recorded];
                        if (parent.hasUpdateable() && parent.name() == name &&
                            graph.typeName(parent.type()) == type) {
                            out.push_back(recorded);
                            continue;
                        }
                    }
                }
                // Parents are mostly of one type: its entry is found once,
                // and mostly that of the list fetched before.
                if (lastType == nullptr || type != *lastType) {
                    TypeNodes* last = lastTypeNodes_;
                    if (last == nullptr || graph.typeName(last->type()) != type) {
                        last = &store().typeNodes(type);
                        lastTypeNodes_ = last;
                    }
                    names = last;
                    lastType = &type;
                }
                // A stored parent with an object is the answer as it stands;
                // anything else goes the whole way of a lookup.
                bool withObject = false;
                NodeId parent = names->find(name, withObject);
                if (parent == kNoNode || !withObject) {
                    parent = lookup_.lookup(*names, type, name, infos[i], id);
                    // A lookup may change the store: the numbers may no
                    // longer describe it.
                    current = current && ranks_.current(store());
                }
                out.push_back(parent);
            }
        } catch (...) {
            lazyBarred_ = true;
            graph.keepUnresolved(id, std::move(infos));
            throw;
        }
        // The entries, once every parent is found: the counts they change
        // sit in the parents' records, loaded together first.
        for (std::uint32_t i = 0; large && i < count; ++i) {
            if (graph.parents[begin + i].node() != out[first + i]) {
                prefetch(&graph[out[first + i]]);
            }
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            const NodeId parent = out[first + i];
            const NodeId old = graph.parents[begin + i].node();
            const bool primary = NodeInfoFields::isPrimary(infos[i]);
            graph.parents[begin + i] = ParentRef(old, primary);
            if (old != parent) {
                graph.setParent(id, begin + i, ParentRef(parent, primary));
                if (old != kNoNode) {
                    graph.unlist(id, old);
                }
            }
        }
        node.setResolvedAt(graph.detachCount == before ? before : kStale);
        return;
    }

    if (node.parentsUnresolved()) {
        const std::vector<NodeInfo> infos = graph.unresolvedParents(id);
        const std::uint32_t before = graph.detachCount;
        const std::size_t first = out.size();
        for (const NodeInfo& info : infos) {
            out.push_back(lookup_.lookup(info, id));
        }
        const std::uint32_t begin = node.parentsBegin();
        for (std::size_t i = 0; i < infos.size(); ++i) {
            graph.setParent(id, begin + static_cast<std::uint32_t>(i),
                            ParentRef(out[first + i], infos[i].isPrimary()));
        }
        graph.resolved(id);
        changes_.recordRelinked(id);
        node.setResolvedAt(graph.detachCount == before ? before : kStale);
        return;
    }

    const std::uint32_t begin = node.parentsBegin();
    const std::uint32_t count = node.parentCount();
    const std::uint32_t before = graph.detachCount;
    bool current = node.resolvedAt() == before;
    if (graph.pool.size() > kPrefetchFromNodes) {
        for (std::uint32_t i = 0; i < count; ++i) {
            prefetch(&graph[graph.parents[begin + i].node()]);
        }
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const ParentRef entry = graph.parents[begin + i];
        const DependencyNode& parent = graph[entry.node()];
        if (current && parent.hasUpdateable()) {
            out.push_back(entry.node());
            continue;
        }
        const NodeInfo info(graph.typeName(parent.type()), parent.name(), entry.primary());
        const NodeId found = lookup_.lookup(info, id);
        if (found != entry.node()) {
            graph.setParent(id, begin + i, ParentRef(found, entry.primary()));
            graph.unlist(id, entry.node());
            changes_.recordRelinked(id);
        }
        out.push_back(found);
        current = current && graph.detachCount == before;
    }
    node.setResolvedAt(graph.detachCount == before ? before : kStale);
}

void ParentLists::prefetchLookups(const std::vector<NodeInfo>& infos) const {
    // Only the index entries: the lookups that follow read them first, and
    // a list's entries are far apart in memory.
    const TypeNodes* names = nullptr;
    const std::string* lastType = nullptr;
    for (const NodeInfo& info : infos) {
        const std::string& type = NodeInfoFields::type(info);
        if (lastType == nullptr || type != *lastType) {
            // Mostly the entry the last list looked its parents up in.
            const TypeNodes* last = lastTypeNodes_;
            if (last != nullptr && graph().typeName(last->type()) == type) {
                names = last;
            } else {
                const NodeStore& store = this->store();
                const auto found = store.find(type);
                names = found == store.end() ? nullptr : &found->second;
            }
            lastType = &type;
        }
        if (names != nullptr) {
            names->prefetchFind(NodeInfoFields::name(info));
        }
    }
}

std::vector<NodeInfo> ParentLists::infos(NodeId id) const {
    const NodeGraph& graph = this->graph();
    const DependencyNode& node = graph[id];
    if (node.parentsUnresolved()) {
        return graph.unresolvedParents(id);
    }
    std::vector<NodeInfo> infos;
    infos.reserve(node.parentCount());
    for (std::uint32_t i = 0; i < node.parentCount(); ++i) {
        const ParentRef entry = graph.parents[node.parentsBegin() + i];
        if (entry.node() == kNoNode) {
            continue;  // not looked up yet
        }
        const DependencyNode& parent = graph[entry.node()];
        infos.emplace_back(graph.typeName(parent.type()), parent.name(), entry.primary());
    }
    return infos;
}

}  // namespace depgraph
