// DependencyNode: one vertex of the dependency graph, as a record in a pool.
//
// A node stands for one host object (its IUpdateable, which may be null when
// a not-found handler allowed that) and carries the flags the manager's
// passes and queries read and write: pending, primary, suppressed,
// suppressed by dependency, in error and blocked by error. Nodes live in a
// NodePool shared by a manager and its copies; they are never copied or
// moved, so a node's address is stable for its whole life, and the pool
// knows each node by a 32-bit id as well.
//
// Layout of a record, 120 bytes on a 64-bit platform; the first 64 bytes
// hold everything the passes read and write, so a visit costs one cache
// line:
//
//   marks                where the node stands in the expansion, pending and
//                        update pass of the moment (VisitMark, 4 bytes each)
//   entry, entryStamp    its number in the graph's entry order and the stamp
//                        that says of which numbering, and whether its edges
//                        are recorded there (EntryOrder)
//   holds, names,        how many stores (and operations in progress) hold
//   listed               it, how many managers still name it after
//                        replacing it, and how many parent lists name it;
//                        the record is freed when all three are zero
//   flags_               pending, primary, suppressed, suppressed by
//                        dependency, in error, blocked by error, parents
//                        known, parents kept unresolved, pending for a
//                        reason of its own, own status kept by the pool
//   ownResult_           the result of its last own update, when the pool
//                        does not keep that status (in what would be padding)
//   object_              the host object, or null
//   parents              where the parent list sits in the graph's parent
//                        arena (begin, count), and the graph's detach count
//                        when its entries were resolved to nodes
//   passResult_          the result of its own update in the update pass of
//                        updateMark
//   id_, type_           its id in the pool and its type's id in the graph's
//                        type table
//   name_                its name; with type_ the node's identity, held once
//   listeners_           its scheduled update listeners, an immutable set the
//                        graph keeps alive
//   lastOwnUpdate_,      the update stamps (NodePool::newUpdateStamp) of its
//   lastChange_          last own update and of its last own update that
//                        answered Updated; 0 for none
//
// Own updates and the change cutoff: an own update is one in which the
// object (or, for a node without one, the "Object not found." answer) was
// asked, and its listeners when it answered Updated. The node is pending
// for a reason of its own when it is new, was reported, stayed pending after
// its own update (failed, blocked or held back) or was released from
// suppression while pending; otherwise a pending node is pending only
// because an ancestor was. Only such a node may be cut off: skipped when no
// parent answered Updated since its own last update (see finishUpdate).
//
// The parent list is a run of ParentRefs: each entry is the parent's node id
// and the primary flag the object gave it. The type and name of a parent
// are those of the node it refers to, so a parent list holds no strings; the
// entry keeps that node's record (and so the name) until the list is fetched
// again.
//
// Internal to the library.
#pragma once

#include <depgraph/contracts/NodeInfo.h>
#include <depgraph/node/DependencyNodePrintout.h>
#include <depgraph/node/UpdateStatus.h>
#include <depgraph/internal/graph/VisitMark.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class IUpdateable;
class IUpdateListener;

namespace depgraph {

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = ~NodeId{0};

// One entry of a parent list, in 32 bits: the parent's node and the primary
// flag the object's NodeInfo carried. Node ids stay below 2^31.
class ParentRef {
public:
    ParentRef(NodeId node, bool primary)
        : bits_((node & ~kPrimaryBit) | (primary ? kPrimaryBit : 0u)) {}
    // The parent's node; kNoNode while the entry is not resolved.
    NodeId node() const {
        const NodeId node = bits_ & ~kPrimaryBit;
        return node == (kNoNode & ~kPrimaryBit) ? kNoNode : node;
    }
    bool primary() const { return (bits_ & kPrimaryBit) != 0; }
    void setNode(NodeId node) { bits_ = (node & ~kPrimaryBit) | (bits_ & kPrimaryBit); }

private:
    static constexpr std::uint32_t kPrimaryBit = std::uint32_t{1} << 31;
    std::uint32_t bits_;
};

}  // namespace depgraph

class DependencyNode {
public:
    using ListenerSet = std::set<IUpdateListener*>;

    // How the first steps of an update ended.
    enum class UpdateStart {
        Answered,      // `answer` holds the node's status; nothing else to do
        NeedsParents,  // update the parents, then call finishUpdate()
        InProgress,    // the node is already being updated in this pass: a cycle
    };

    // An empty slot of the pool.
    DependencyNode() = default;
    DependencyNode(const DependencyNode&) = delete;
    DependencyNode& operator=(const DependencyNode&) = delete;

    // Makes this slot the node `id` of type `type` named `name`, in the state
    // of a new node: pending, nothing else set, no parents known.
    void create(depgraph::NodeId id, std::uint32_t type, const std::string& name,
                IUpdateable* object, bool primary, const ListenerSet* listeners);
    // Releases what the node holds and makes the slot empty again.
    void clear() noexcept;

    // --- Identity.
    depgraph::NodeId id() const { return id_; }
    std::uint32_t type() const { return type_; }
    const std::string& name() const { return name_; }

    // --- Record.
    bool hasUpdateable() const { return object_ != nullptr; }
    IUpdateable* updateable() const { return object_; }
    bool isPending() const { return has(kPending); }
    bool isPrimary() const { return has(kPrimary); }
    bool isSuppressed() const { return has(kSuppressed); }
    bool isSuppressedByDependency() const { return has(kSuppressedByDependency); }
    bool isInError() const { return has(kInError); }
    bool isBlockedByError() const { return has(kBlockedByError); }
    bool parentsKnown() const { return has(kParentsKnown); }
    const ListenerSet& scheduledListeners() const;
    // Pending, and only because an ancestor was (see the top of this file).
    bool isPendingThroughAncestorsOnly() const {
        return (flags_ & (kPending | kPendingOwn)) == kPending;
    }

    // Reported: pending for a reason of its own.
    void setPending() { set(kPending | kPendingOwn, true); }
    // Pending because an ancestor is, as the pending-status pass finds it.
    void setPendingThroughAncestor() { set(kPending, true); }
    void setPrimary(bool primary) { set(kPrimary, primary); }
    void suppress() { set(kSuppressed, true); }
    // A node released while pending was held back: it is updated as today,
    // whatever its parents did.
    void unsuppress() {
        set(kSuppressed, false);
        if (isPending()) {
            set(kPendingOwn, true);
        }
    }
    void resetParents() { set(kParentsKnown, false); }
    void setScheduledListeners(const ListenerSet* listeners) { listeners_ = listeners; }

    // --- Parents.

    // The object's parents without implementation nodes, with the log
    // records of the fetch; changes nothing. Empty without an object.
    std::vector<NodeInfo> requestParents() const;
    // The parent list as stored: where it sits in the arena and how many.
    std::uint32_t parentsBegin() const { return parentsBegin_; }
    std::uint32_t parentCount() const { return parentCount_; }
    std::uint32_t resolvedAt() const { return resolvedAt_; }
    // Records a fetched list of `count` entries at `begin` in the arena,
    // resolved when the graph's detach count was `resolvedAt`; the parents
    // are known from now on.
    void setParents(std::uint32_t begin, std::uint32_t count, std::uint32_t resolvedAt) {
        parentsBegin_ = begin;
        parentCount_ = count;
        resolvedAt_ = resolvedAt;
        set(kParentsKnown, true);
    }
    // The list moved to `begin` in the arena.
    void moveParents(std::uint32_t begin) { parentsBegin_ = begin; }
    // Whether the stored list is kept as NodeInfos beside the arena because
    // resolving it to nodes failed (see NodeGraph).
    bool parentsUnresolved() const { return has(kParentsUnresolved); }
    void setParentsUnresolved(bool unresolved) { set(kParentsUnresolved, unresolved); }
    void setResolvedAt(std::uint32_t resolvedAt) { resolvedAt_ = resolvedAt; }

    // --- Pending status: the node's log records around the parents' answer.
    void startPendingStatus() const;
    bool finishPendingStatus(bool parentPending);

    // --- Update.

    // The first steps of an update: answers at once, with `result` and no
    // message, for a suppressed node (2), one not wanted or not pending (0),
    // and one already worked on in `pass` (its flags from then).
    UpdateStart startUpdate(bool primaryOnly, std::uint32_t pass, std::int32_t& result);
    // Enters the update in `pass` as startUpdate does on its way to
    // NeedsParents, without looking at the node again: for a walk resumed
    // where an earlier look found it to update.
    void reenterUpdate(std::uint32_t pass);
    // The last steps of an update, given the parents' combined result: sets
    // the blocked and suppressed-by-dependency flags and, unless either is
    // set, updates the object and tells the listeners; an own update that
    // returns is stamped `stamp`. With `cutOff` (the manager found the node
    // pending only through ancestors, updated before, and no parent changed
    // since) a node neither blocked nor held back is not updated: it is no
    // longer pending and its own status is result 0. Returns the node's own
    // status, without the parents'.
    UpdateStatus finishUpdate(std::int32_t parentsResult, std::uint32_t pass, bool cutOff,
                              std::uint32_t stamp);
    // finishUpdate in two steps, for a pass that calls the object elsewhere:
    // beginFinish does what comes before the object's update() and returns
    // whether that is to be called (else the node is done, its own status
    // result 0); endFinish takes the object's answer (or "Object not found."
    // for a node without one) and does the rest, its listeners included.
    // With `keepStates`, a node whose object is to be called keeps its
    // blocked and held-back states until endFinish (a pass that may take the
    // update back before it started).
    bool beginFinish(std::int32_t parentsResult, std::uint32_t pass, bool cutOff,
                     bool keepStates = false);
    UpdateStatus endFinish(UpdateStatus own, std::int32_t parentsResult, std::uint32_t pass,
                           std::uint32_t stamp);

    // --- Own updates.
    // The stamp of the last own update, 0 when none ran; of the last one that
    // answered Updated, 0 when none did.
    std::uint32_t lastOwnUpdate() const { return lastOwnUpdate_; }
    // The flags the node ended its update in the current pass with, its
    // parents' included (what a node met again in the pass answers).
    std::int32_t passResult() const { return passResult_; }
    std::uint32_t lastChange() const { return lastChange_; }
    void setStamps(std::uint32_t lastOwnUpdate, std::uint32_t lastChange) {
        lastOwnUpdate_ = lastOwnUpdate;
        lastChange_ = lastChange;
    }
    // The status of the last own update as the record holds it: its result
    // when ownStatusKept() is false (then its message is empty), else the
    // pool keeps the whole status (NodePool::keepOwnStatus).
    std::uint8_t ownResult() const { return ownResult_; }
    bool ownStatusKept() const { return has(kOwnStatusKept); }
    void setOwnResult(std::uint8_t result, bool kept) {
        ownResult_ = result;
        set(kOwnStatusKept, kept);
    }

    // --- Listeners.
    UpdateStatus notifyUpdated();
    void notifyDeleted();

private:
    friend std::ostream& operator<<(std::ostream& out, const DependencyNode& node);

    enum Flag : std::uint16_t {
        kPending = 1 << 0,
        kPrimary = 1 << 1,
        kSuppressed = 1 << 2,
        kSuppressedByDependency = 1 << 3,
        kInError = 1 << 4,
        kBlockedByError = 1 << 5,
        kParentsKnown = 1 << 6,
        kParentsUnresolved = 1 << 7,
        kPendingOwn = 1 << 8,     // set only with kPending, cleared with it
        kOwnStatusKept = 1 << 9,  // the pool keeps the last own status
    };
    bool has(Flag flag) const { return (flags_ & flag) != 0; }
    void set(unsigned flags, bool on) {
        flags_ = static_cast<std::uint16_t>(on ? (flags_ | flags) : (flags_ & ~flags));
    }

    // The data, in this order so that what the passes read sits in the first
    // 64 bytes.
public:
    // --- Bookkeeping of the pool and the passes; not part of the node's state.
    depgraph::VisitMark expansionMark;
    depgraph::VisitMark pendingMark;
    depgraph::VisitMark updateMark;
    std::uint32_t entry = 0;
    std::uint64_t entryStamp = 0;
    std::uint32_t holds = 0;
    std::uint32_t names = 0;
    std::uint32_t listed = 0;

private:
    std::uint16_t flags_ = 0;
    std::uint8_t ownResult_ = 0;
    IUpdateable* object_ = nullptr;
    std::uint32_t parentsBegin_ = 0;
    std::uint32_t parentCount_ = 0;
    std::uint32_t resolvedAt_ = 0;
    // The result this node returned when it was last worked on in the pass
    // of updateMark; later visits in that pass answer with it.
    std::int32_t passResult_ = 0;
    depgraph::NodeId id_ = depgraph::kNoNode;
    std::uint32_t type_ = 0;
    std::string name_;
    const ListenerSet* listeners_ = nullptr;
    std::uint32_t lastOwnUpdate_ = 0;
    std::uint32_t lastChange_ = 0;
};
