// baseline-hash: find-or-create by name, expansion, Kahn's order and the one
// update walk.
#include "compare/BaselineHash.h"

#include <limits>
#include <stdexcept>
#include <utility>

namespace bench {

namespace {

// Both bits hold a node's children back: a result carrying either one stops update() from being
// called on the nodes below.
constexpr std::int32_t kNotOk = UpdateStatus::Suppressed | UpdateStatus::Error;

// Slots and edge offsets are kept as 32-bit values, so a size that does not fit throws here
// instead of wrapping to a wrong index. 4294967295 itself still passes.
std::uint32_t toIndex(std::size_t value) {
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("baseline-hash: more than 2^32 nodes or edges");
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

// The current size of objects_ is offered as the slot for a new name. A non-null object signals
// that the name was new, and the two pushes then keep objects_ and flags_ parallel to the slots.
std::uint32_t BaselineHash::findOrCreate(const NodeInfo& node) {
    IUpdateable* object = nullptr;
    const std::uint32_t slot = names_.findOrCreate(node, toIndex(objects_.size()), object);
    if (object == nullptr) {
        return slot;
    }
    objects_.push_back(object);
    flags_.push_back(kPending);  // a new node has never been updated
    return slot;
}

void BaselineHash::notifyModified(const NodeInfo& node) {
    // findOrCreate may grow flags_, but it finishes before the element is accessed, so the
    // reference is never a stale one.
    flags_[findOrCreate(node)] |= kPending;
}

void BaselineHash::refreshAndUpdate() {
    expand();
    order();
    walk();
}

// Rebuilds the parent lists from scratch, while the nodes and their flags persist between
// refreshes. The parents of node i lie in parents_ from parentBegin_[i] up to parentBegin_[i + 1].
void BaselineHash::expand() {
    parentBegin_.clear();
    parents_.clear();
    parentBegin_.push_back(0);
    // objects_ grows while parents are created; they are asked in turn.
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        const std::vector<NodeInfo> infos = objects_[i]->getParentInfos();
        for (const NodeInfo& info : infos) {
            if (!isImplementationNode(info)) {
                parents_.push_back(findOrCreate(info));
            }
        }
        parentBegin_.push_back(toIndex(parents_.size()));
    }
}

// Inverts the parent lists by counting. With 0 the parent of 1, and both 0 and 1 parents of 2,
// parents_ is {0, 0, 1}, childBegin_ becomes {0, 2, 3, 3} and children_ {1, 2, 2}.
void BaselineHash::order() {
    const std::size_t n = objects_.size();
    childBegin_.assign(n + 1, 0);
    for (const std::uint32_t parent : parents_) {
        ++childBegin_[parent + 1];
    }
    for (std::size_t i = 0; i < n; ++i) {
        childBegin_[i + 1] += childBegin_[i];
    }
    // remaining_ first serves as each child list's fill position.
    remaining_.assign(childBegin_.begin(), childBegin_.end() - 1);
    children_.resize(parents_.size());
    for (std::size_t child = 0; child < n; ++child) {
        for (std::uint32_t at = parentBegin_[child]; at < parentBegin_[child + 1]; ++at) {
            children_[remaining_[parents_[at]]++] = static_cast<std::uint32_t>(child);
        }
    }
    order_.clear();
    order_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // From here on remaining_ counts the parents not yet ordered. A parent listed twice counts
        // twice, but it also appears twice in children_, so the count still reaches zero.
        remaining_[i] = parentBegin_[i + 1] - parentBegin_[i];
        if (remaining_[i] == 0) {
            order_.push_back(static_cast<std::uint32_t>(i));
        }
    }
    // order_ doubles as the queue: nodes appended in the loop are visited by it later.
    for (std::size_t head = 0; head < order_.size(); ++head) {
        const std::uint32_t parent = order_[head];
        for (std::uint32_t at = childBegin_[parent]; at < childBegin_[parent + 1]; ++at) {
            if (--remaining_[children_[at]] == 0) {
                order_.push_back(children_[at]);
            }
        }
    }
    // Throwing here keeps walk() from running, so no object is updated and the pending flags stay
    // for the next refresh.
    if (order_.size() != n) {
        throw std::runtime_error("baseline-hash: the graph has a cycle; " +
                                 std::to_string(n - order_.size()) +
                                 " nodes lie on or below it");
    }
}

void BaselineHash::walk() {
    result_.resize(objects_.size());
    for (const std::uint32_t node : order_) {
        std::uint8_t flags = flags_[node];
        bool pending = (flags & kPending) != 0;
        std::int32_t parents = 0;
        for (std::uint32_t at = parentBegin_[node]; at < parentBegin_[node + 1]; ++at) {
            const std::uint32_t parent = parents_[at];
            // Parents come earlier in order_, so their kPendingInWalk and result_ already belong
            // to this walk.
            pending = pending || (flags_[parent] & kPendingInWalk) != 0;
            parents |= result_[parent];  // 0 for a parent that was not pending
        }
        if (!pending) {
            flags_[node] = static_cast<std::uint8_t>(flags & ~kPendingInWalk);
            result_[node] = 0;
            continue;
        }
        flags |= kPending | kPendingInWalk;
        if ((parents & kNotOk) != 0) {
            // Held back, still pending; blocked by error only for Error.
            flags = static_cast<std::uint8_t>(parents >= UpdateStatus::Error ? (flags | kBlocked)
                                                                             : (flags & ~kBlocked));
            flags_[node] = flags;
            // Passing the parents' bits on holds back the whole subtree, not just the direct
            // children.
            result_[node] = parents;
            continue;
        }
        const std::int32_t own = objects_[node]->update().result;
        // kPendingInWalk stays set, so the children count as pending even though this node no
        // longer is.
        flags = static_cast<std::uint8_t>(flags & ~(kBlocked | kPending | kInError));
        // A node that answers Suppressed or Error stays pending and is tried again on the next
        // refresh.
        if ((own & kNotOk) != 0) {
            flags |= kPending;
        }
        if ((own & UpdateStatus::Error) != 0) {
            flags |= kInError;
        }
        flags_[node] = flags;
        result_[node] = own | parents;
    }
}

std::vector<NodeInfo> BaselineHash::withFlag(std::uint8_t flag) const {
    return names_.select([&](std::uint32_t slot) { return (flags_[slot] & flag) != 0; });
}

std::vector<NodeInfo> BaselineHash::pending() const { return withFlag(kPending); }

std::vector<NodeInfo> BaselineHash::inError() const { return withFlag(kInError); }

std::vector<NodeInfo> BaselineHash::blockedByError() const { return withFlag(kBlocked); }

}  // namespace bench
