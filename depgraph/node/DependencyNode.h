// DependencyNode: one vertex of the dependency graph.
//
// A node stands for one host object (its IUpdateable, which may be null when
// a not-found handler allowed that) and carries the flags the manager's
// passes and queries read and write: pending, primary, suppressed,
// suppressed by dependency, in error and blocked by error. It keeps the
// parent list last fetched from its object, its scheduled update listeners
// and a handle back to its manager. It owns the parent list and its share
// of the listener set; it owns neither the object, nor the listeners, nor
// the manager. Nodes are created and owned by the manager's node store and
// never copied.
//
// Internal to the library.
#pragma once

#include <depgraph/contracts/NodeInfo.h>
#include <depgraph/node/DependencyNodePrintout.h>
#include <depgraph/node/ManagerHandle.h>
#include <depgraph/node/UpdateStatus.h>
#include <depgraph/node/VisitMark.h>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class IUpdateable;
class IUpdateListener;

class DependencyNode {
public:
    using ListenerSet = std::set<IUpdateListener*>;
    // Listener sets are immutable once built and shared by every node of a
    // type; rescheduling swaps the pointer, so a set being walked by a
    // listener call stays intact even if that listener registers another.
    using SharedListeners = std::shared_ptr<const ListenerSet>;

    // How the first steps of an update ended.
    enum class UpdateStart {
        Answered,      // `answer` holds the node's status; nothing else to do
        NeedsParents,  // update the parents, then call finishUpdate()
        InProgress,    // the node is already being updated in this pass: a cycle
    };

    DependencyNode(IUpdateable* object, const ManagerHandle& owner, bool primary,
                   SharedListeners listeners);
    DependencyNode(const DependencyNode&) = delete;
    DependencyNode& operator=(const DependencyNode&) = delete;

    // --- Record.
    bool hasUpdateable() const { return object_ != nullptr; }
    IUpdateable* updateable() const { return object_; }
    bool isPending() const { return pending_; }
    bool isPrimary() const { return primary_; }
    bool isSuppressed() const { return suppressed_; }
    bool isSuppressedByDependency() const { return suppressedByDependency_; }
    bool isInError() const { return inError_; }
    bool isBlockedByError() const { return blockedByError_; }
    bool parentsKnown() const { return parentsKnown_; }
    // The parent list as last fetched (at the last expansion, as a rule),
    // without fetching it; empty when it was never fetched.
    const std::vector<NodeInfo>& recordedParents() const { return parents_; }
    const ListenerSet& scheduledListeners() const;

    void setPending() { pending_ = true; }
    void setPrimary(bool primary) { primary_ = primary; }
    void suppress() { suppressed_ = true; }
    void unsuppress() { suppressed_ = false; }
    void resetParents() { parentsKnown_ = false; }
    void setScheduledListeners(SharedListeners listeners);

    // --- Parents and pending status.

    // The parent list, fetched from the object once per reset. If the fetch
    // throws, the list and the parents-known flag stay as they were.
    const std::vector<NodeInfo>& getParents();
    // The object's parents without implementation nodes; changes nothing.
    std::vector<NodeInfo> requestParents() const;
    // Raises the pending flag when a parent (and so any ancestor) is pending;
    // returns the flag.
    bool updatePendingStatus();
    // The two halves of updatePendingStatus(), for passes that compute the
    // parents' answer themselves.
    void startPendingStatus() const;
    bool finishPendingStatus(bool parentPending);

    // --- Update.

    // Updates the parents through the manager, then this node.
    UpdateStatus update(bool primaryOnly);
    // The first steps of update(): answers at once for a suppressed node (2),
    // one not wanted or not pending (0), and one already worked on in `pass`
    // (its flags from then, no message).
    UpdateStart startUpdate(bool primaryOnly, std::uint64_t pass, UpdateStatus& answer);
    // The last steps of update(), given the parents' combined result: sets
    // the blocked and suppressed-by-dependency flags and, unless either is
    // set, updates the object and tells the listeners. Returns the node's own
    // status, without the parents'.
    UpdateStatus finishUpdate(std::int32_t parentsResult, std::uint64_t pass);

    // --- Graph expansion.
    void updateDependencyGraph(int depth);

    // --- Listeners.
    UpdateStatus notifyUpdated();
    void notifyDeleted();

    // Bookkeeping of the passes that walk the graph (see VisitMark). Not part
    // of the node's state: a pass may mark a node it only holds as const.
    mutable depgraph::VisitMark expansionMark;
    mutable depgraph::VisitMark pendingMark;
    mutable depgraph::VisitMark updateMark;

private:
    friend std::ostream& operator<<(std::ostream& out, const DependencyNode& node);

    IUpdateable* object_;
    ManagerHandle owner_;
    bool pending_ = true;
    bool suppressed_ = false;
    bool suppressedByDependency_ = false;
    bool inError_ = false;
    bool blockedByError_ = false;
    bool primary_;
    SharedListeners listeners_;
    std::vector<NodeInfo> parents_;
    bool parentsKnown_ = false;
    // The result this node returned when it was last worked on in the pass
    // of updateMark; later visits in that pass answer with it.
    std::int32_t passResult_ = 0;
};
