// ParentLists: each node's parent list, fetched from its object once per
// expansion, resolved to nodes when fetched, and served from there to the
// passes that follow (see ParentLists.cpp for when an entry is looked up by
// name again).
//
// Layout:
//   lastTypeNodes_  the store entry the last fetched list looked its first
//                   parent up in (entries are never removed, so it stays
//                   valid); not shared by copies
//
// Internal to the library.
#pragma once

#include <depgraph/contracts/NodeInfo.h>
#include <depgraph/internal/graph/NodeGraph.h>
#include <depgraph/internal/refresh/ChangeLog.h>
#include <depgraph/internal/store/NodeLookup.h>
#include <depgraph/internal/store/NodeStore.h>
#include <depgraph/internal/store/StoreRanks.h>
#include <depgraph/internal/store/TypeNodes.h>

#include <vector>

namespace depgraph {

// Resolves parent lists to nodes of one store and hands them out.
class ParentLists {
public:
    // `lazyBarred` is set when a list is kept unresolved (see
    // ManagerCore::lazyBarred_).
    // The lists name nodes of `lookup`'s graph and store.
    ParentLists(NodeLookup& lookup, ChangeLog& changes, const StoreRanks& ranks, bool& lazyBarred)
        : lookup_(lookup), changes_(changes), ranks_(ranks), lazyBarred_(lazyBarred) {}
    ParentLists(const ParentLists&) = delete;
    ParentLists& operator=(const ParentLists&) = delete;

    // Appends the nodes of `id`'s parents to `out`, fetching the list when it
    // is not known, else from the resolved list, looking entries up by name
    // where the list may be out of date.
    void append(NodeId id, std::vector<NodeId>& out);
    // The parent list of `id` as NodeInfos (for error messages).
    std::vector<NodeInfo> infos(NodeId id) const;

private:
    // Starts loading what the lookups of `infos` will read first.
    void prefetchLookups(const std::vector<NodeInfo>& infos) const;

    NodeGraph& graph() const { return lookup_.graph(); }
    NodeStore& store() const { return lookup_.store(); }

    NodeLookup& lookup_;
    ChangeLog& changes_;
    const StoreRanks& ranks_;
    bool& lazyBarred_;
    TypeNodes* lastTypeNodes_ = nullptr;
};

}  // namespace depgraph
