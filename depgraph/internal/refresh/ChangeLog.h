// ChangeLog: what the incremental refresh must know between refreshes.
//
// Layout:
//   toAsk_      nodes the next refresh asks for their parents: reported
//               (ModifyNode, CreateNode; the id carries kReportBit) or
//               created (no bit) since the last refresh
//   removed_    nodes that left the store: the next refresh asks their
//               children
//   relinked_   nodes whose kept list a later lookup pointed at other nodes
//               (a parent replaced): the next expansion records their edges
//               anew
//   pending_    every pending node of the store (and entries no longer
//               pending) while the knowledge is Exact; unused otherwise
//   asking_     what the running incremental refresh asks; kept until it
//               ends, so that a failed one has all of it asked again
//   known_      what the lists above are worth for the next refresh
//               (Knowledge)
//   run_        the incremental refresh of this core in progress, if any
//               (Run)
//   operatorChanges_  the graph's count of changes of operating manager
//               when the knowledge became Exact: another manager sharing the
//               nodes that ran an operation since makes it worthless
//
// The lists hold node ids that may have been freed or reused since; every
// reader checks an id against the graph and the store before it uses it.
//
// Internal to the library.
#pragma once

#include <depgraph/internal/graph/NodeGraph.h>

#include <cstdint>
#include <vector>

namespace depgraph {

// Records the changes the next incremental refresh must ask about, and how
// far the core's knowledge of the pending nodes can be trusted.
class ChangeLog {
public:
    // What the core knows between refreshes.
    enum class Knowledge : std::uint8_t {
        // The pending list is not kept (after full refreshes, a failed
        // incremental one, or in a fresh copy): the next incremental refresh
        // takes the pending statuses from the walk over the store and
        // searches for cycles from every node it asks.
        Unsure,
        // The pending list holds every pending node of the store, as of
        // operatorChanges_.
        Exact,
        // A full refresh failed: the next refresh asks every node, so it is
        // a full one.
        AskAll,
    };
    // The incremental refresh of this core in progress.
    enum class Run : std::uint8_t {
        None,
        // Asks what changed; its cycle search starts from the nodes whose
        // list changed.
        Incremental,
        // The same, from Unsure knowledge: a list asked again may hold a
        // cycle a failed refresh recorded, so every node asked is searched
        // from.
        IncrementalCheckingAll,
    };

    static constexpr NodeId kReportBit = NodeId{1} << 31;

    ChangeLog() = default;
    // What the next refresh must ask is the same for a copy; what it knows
    // of pending nodes is not (the copy has its own store).
    ChangeLog(const ChangeLog& other);
    ChangeLog& operator=(const ChangeLog&) = delete;

    Knowledge knowledge() const { return known_; }
    // True while an incremental refresh of this core runs.
    bool refreshing() const { return run_ != Run::None; }
    bool checkEveryAsked() const { return run_ == Run::IncrementalCheckingAll; }

    // A refresh starts; it runs incrementally when `incremental` is asked
    // for and no failed full refresh left every node to ask. Returns whether
    // it does.
    bool beginRefresh(bool incremental) {
        const bool runs = incremental && known_ != Knowledge::AskAll;
        run_ = runs ? Run::Incremental : Run::None;
        return runs;
    }
    // The incremental refresh starts asking; `operatorChanges` is the
    // graph's count. Returns whether the pending list is exact; either way
    // the knowledge is Unsure until markExact().
    bool beginAsking(std::uint64_t operatorChanges) {
        const bool exact = known_ == Knowledge::Exact && operatorChanges_ == operatorChanges;
        known_ = Knowledge::Unsure;
        run_ = exact ? Run::Incremental : Run::IncrementalCheckingAll;
        return exact;
    }
    // The incremental refresh left the pending list exact.
    void markExact() { known_ = Knowledge::Exact; }
    // The end of a refresh: what its outcome means for the next one.
    void finishRefresh(bool incremental, bool succeeded, std::uint64_t operatorChanges);

    // `id` was reported or created: the next refresh asks it for its parents.
    void recordReported(NodeId id, bool report) {
        toAsk_.push_back(report ? (id | kReportBit) : id);
        if (known_ == Knowledge::Exact) {
            pending_.push_back(id);
        }
    }
    // `id` left the store: the next refresh asks its children.
    void recordRemoved(NodeId id) { removed_.push_back(id); }
    // `id`'s kept list now points at other nodes.
    void recordRelinked(NodeId id) { relinked_.push_back(id); }

    // Moves what must be asked into `into` (cleared first), without the
    // report bits.
    void takeToAsk(std::vector<NodeId>& into);
    void takeRemoved(std::vector<NodeId>& into) { into.swap(removed_); }
    void takeRelinked(std::vector<NodeId>& into) { into.swap(relinked_); }
    // A full expansion asks every node: nothing is left to ask.
    void dropAll();
    // Drops the creations whose parents are known now.
    void forgetAnswered(const NodeGraph& graph);
    bool nothingToAsk() const { return toAsk_.empty(); }

    std::vector<NodeId>& pending() { return pending_; }
    std::vector<NodeId>& asking() { return asking_; }

private:
    std::vector<NodeId> toAsk_;
    std::vector<NodeId> removed_;
    std::vector<NodeId> relinked_;
    std::vector<NodeId> pending_;
    std::vector<NodeId> asking_;
    Knowledge known_ = Knowledge::Unsure;
    Run run_ = Run::None;
    std::uint64_t operatorChanges_ = 0;
};

}  // namespace depgraph
