// The nodes no stored node names as a parent, by name, in entry order.
//
// One walk over the entry order marks every number a recorded edge names;
// the numbered nodes left unmarked are the answer. A dump file, when one is
// named, gets a record of the recorded graph first.
#include <depgraph/internal/query/NodeQueries.h>

#include <depgraph/internal/validater/GraphDumpRecord.h>

namespace depgraph {

std::vector<NodeInfo> NodeQueries::unreferencedNodes() const {
    return toInfos(unreferencedEntries(), nullptr);
}

std::vector<NodeInfo> NodeQueries::unreferencedNodesOfType(const std::string& type) const {
    return toInfos(unreferencedEntries(), &type);
}

std::vector<NodeId> NodeQueries::unreferencedEntries() const {
    const NodeGraph& graph = view_.graph();
    const EntryOrder& entries = graph.entries;
    const IdentityGroup& names = view_.names();
    if (graph.dumpFile.status() == StringFromEnvironment::Status::Present) {
        writeDumpRecord(graph.dumpFile.value(), "In DependencyValidater::unreferencedNodes",
                        [&](std::ostream& out) {
                            for (std::size_t slot = 0; slot < entries.size(); ++slot) {
                                const NodeId id = entries.at(slot);
                                if (id == kNoNode) {
                                    continue;
                                }
                                out << "\n" << names.name(id) << ":";
                                entries.forEachEdge(id, [&](std::size_t slot) {
                                    out << " " << names.name(entries.firstAt(slot));
                                });
                            }
                        });
    }
    std::vector<bool> referenced(entries.size(), false);
    for (std::size_t slot = 0; slot < entries.size(); ++slot) {
        const NodeId id = entries.at(slot);
        if (id != kNoNode) {
            entries.forEachEdge(id, [&](std::size_t slot) { referenced[slot] = true; });
        }
    }
    std::vector<NodeId> unreferenced;
    for (std::size_t slot = 0; slot < entries.size(); ++slot) {
        const NodeId id = entries.at(slot);
        if (id != kNoNode && !referenced[slot]) {
            unreferenced.push_back(id);
        }
    }
    return unreferenced;
}

std::vector<NodeInfo> NodeQueries::toInfos(const std::vector<NodeId>& nodes,
                                           const std::string* onlyType) const {
    static const std::string kNone;
    const NodeGraph& graph = view_.graph();
    std::vector<NodeInfo> infos;
    infos.reserve(nodes.size());
    for (const NodeId id : nodes) {
        // Only a node still stored here is reported by its name: a removed
        // one has lost it, and a replaced one's name now stands for its
        // successor, which may well be referenced.
        const bool named = view_.store().storedHere(id);
        const DependencyNode* node = named ? &graph[id] : nullptr;
        const std::string& type = named ? graph.typeName(node->type()) : kNone;
        if (onlyType == nullptr || type == *onlyType) {
            infos.emplace_back(type, named ? node->name() : kNone);
        }
    }
    return infos;
}

}  // namespace depgraph
