// The graph as the entry order records it: the cycle check (the unreferenced
// nodes and their dump record are a query, see query/Unreferenced.cpp).
//
// Each walks the entry order once, in number order, and each recorded edge at
// most once, on explicit stacks (the search is the validater's, see
// CycleSearch.h); a node is named only for the lines that list it.
#include <depgraph/internal/refresh/CycleErrors.h>

#include <depgraph/internal/validater/CycleSearch.h>

namespace depgraph {

namespace {

// The entry order as a graph for the cycle search: a vertex per number; a
// hole has no edges.
struct RecordedEdges {
    const EntryOrder& entries;

    std::size_t vertexCount() const { return entries.size(); }
    EntryOrder::Cursor begin(std::size_t slot) const {
        const NodeId id = entries.at(slot);
        return id == kNoNode ? EntryOrder::Cursor{nullptr, 0, 0} : entries.edges(id);
    }
    bool advance(EntryOrder::Cursor& cursor, std::size_t& slot) const {
        return entries.advance(cursor, slot);
    }
};

}  // namespace

void CycleErrors::checkRecordedGraph() const {
    const EntryOrder& entries = view_.graph().entries;
    checkForCycle(RecordedEdges{entries},
                  [&](std::size_t slot) { return entryName(entries.at(slot)); });
}

}  // namespace depgraph
