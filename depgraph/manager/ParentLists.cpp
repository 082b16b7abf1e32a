// Parent lists: fetched from the object once per expansion, resolved to
// nodes when fetched, and served from there to the passes that follow.
//
// A resolved entry still names the node a lookup by name would give as long
// as no node left a store since the list was resolved (the graph's detach
// count is unchanged) and the node has an object (a node without one is
// replaced by every lookup, with its "CREATE" event). Wherever either does
// not hold, the entry is looked up by name again, exactly as a list of
// NodeInfos would be, and the entry takes the answer.
#include <depgraph/manager/ManagerCore.h>

namespace depgraph {

namespace {

// A stamp no detach count equals for long: the list must be looked up again.
constexpr std::uint32_t kStale = ~std::uint32_t{0};

}  // namespace

void ManagerCore::appendParents(NodeId id, std::vector<NodeId>& out) {
    NodeGraph& graph = *graph_;
    DependencyNode& node = graph[id];
    if (!node.parentsKnown() || node.parentsGeneration() != graph.parentsGeneration) {
        std::vector<NodeInfo> infos = node.requestParents();
        const auto count = static_cast<std::uint32_t>(infos.size());
        const auto begin = static_cast<std::uint32_t>(graph.parents.size());
        graph.parents.resize(begin + count, ParentRef(kNoNode, false));
        // Known from here on, as a fetched list of NodeInfos would be; valid
        // for the passes only once every entry is resolved.
        node.setParents(begin, count, 0, kStale);
        const std::uint32_t before = graph.detachCount;
        for (std::uint32_t i = 0; i < count; ++i) {
            const NodeId parent = lookup(infos[i]);
            graph.parents[begin + i] = ParentRef(parent, infos[i].isPrimary());
            out.push_back(parent);
        }
        node.setParents(begin, count, graph.parentsGeneration,
                        graph.detachCount == before ? before : kStale);
        return;
    }

    const std::uint32_t begin = node.parentsBegin();
    const std::uint32_t count = node.parentCount();
    const std::uint32_t before = graph.detachCount;
    bool current = node.resolvedAt() == before;
    for (std::uint32_t i = 0; i < count; ++i) {
        const ParentRef entry = graph.parents[begin + i];
        const DependencyNode& parent = graph[entry.node()];
        if (current && parent.hasUpdateable()) {
            out.push_back(entry.node());
            continue;
        }
        const NodeInfo info(graph.typeName(parent.type()), parent.name(), entry.primary());
        const NodeId found = lookup(info);
        graph.parents[begin + i].setNode(found);
        out.push_back(found);
        current = current && graph.detachCount == before;
    }
    node.setResolvedAt(graph.detachCount == before ? before : kStale);
}

std::vector<NodeInfo> ManagerCore::parentInfos(NodeId id) const {
    const NodeGraph& graph = *graph_;
    const DependencyNode& node = graph[id];
    std::vector<NodeInfo> infos;
    infos.reserve(node.parentCount());
    for (std::uint32_t i = 0; i < node.parentCount(); ++i) {
        const ParentRef entry = graph.parents[node.parentsBegin() + i];
        const DependencyNode& parent = graph[entry.node()];
        infos.emplace_back(graph.typeName(parent.type()), parent.name(), entry.primary());
    }
    return infos;
}

}  // namespace depgraph
