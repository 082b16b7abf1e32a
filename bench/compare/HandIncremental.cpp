// hand-written incremental: find-or-create by name, the asked nodes' lists
// re-linked, ranks kept, and the update walk through a heap in rank order.
#include "compare/HandIncremental.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <stdexcept>

namespace bench {

namespace {

constexpr std::int32_t kNotOk = UpdateStatus::Suppressed | UpdateStatus::Error;

std::uint32_t toIndex(std::size_t value) {
    if (value >= std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("hand-written incremental: 2^32 nodes or more");
    }
    return static_cast<std::uint32_t>(value);
}

[[noreturn]] void throwCycle() {
    throw std::runtime_error("hand-written incremental: the graph has a cycle");
}

}  // namespace

std::uint32_t HandIncremental::findOrCreate(const NodeInfo& node) {
    IUpdateable* object = nullptr;
    const std::uint32_t slot = names_.findOrCreate(node, toIndex(objects_.size()), object);
    if (object == nullptr) {
        return slot;
    }
    objects_.push_back(object);
    parents_.emplace_back();
    children_.emplace_back();
    rank_.push_back(0);
    flags_.push_back(kNew);
    walkStamp_.push_back(0);
    result_.push_back(0);
    ask(slot);  // a new node has never been asked nor updated
    return slot;
}

void HandIncremental::ask(std::uint32_t node) {
    if ((flags_[node] & kToAsk) == 0) {
        flags_[node] |= kToAsk;
        toAsk_.push_back(node);
    }
    if ((flags_[node] & kPending) == 0) {
        flags_[node] |= kPending;
        pending_.push_back(node);
    }
}

void HandIncremental::notifyModified(const NodeInfo& node) { ask(findOrCreate(node)); }

void HandIncremental::refreshAndUpdate() {
    expand();
    fixRanks();
    walk();
}

void HandIncremental::expand() {
    relinked_.clear();
    // toAsk_ grows while parents are created; they are asked in turn.
    for (std::size_t at = 0; at < toAsk_.size(); ++at) {
        const std::uint32_t node = toAsk_[at];
        fetched_.clear();
        const std::vector<NodeInfo> infos = objects_[node]->getParentInfos();
        for (const NodeInfo& info : infos) {
            if (!isImplementationNode(info)) {
                fetched_.push_back(findOrCreate(info));
            }
        }
        const bool isNew = (flags_[node] & kNew) != 0;
        flags_[node] = static_cast<std::uint8_t>(flags_[node] & ~(kToAsk | kNew));
        if (isNew || fetched_ != parents_[node]) {
            relink(node);
        }
    }
    toAsk_.clear();
}

void HandIncremental::relink(std::uint32_t node) {
    for (const std::uint32_t parent : parents_[node]) {
        std::vector<std::uint32_t>& siblings = children_[parent];
        const auto it = std::find(siblings.begin(), siblings.end(), node);
        *it = siblings.back();
        siblings.pop_back();
    }
    parents_[node] = fetched_;
    for (const std::uint32_t parent : fetched_) {
        children_[parent].push_back(node);
    }
    relinked_.push_back(node);
}

void HandIncremental::fixRanks() {
    if (relinked_.empty()) {
        return;
    }
    if (relinked_.size() > objects_.size() / 8) {
        rerankAll();
        return;
    }
    // Every edge is in place; only the edges into re-linked nodes can be
    // out of rank order, and raising a node's rank is passed down below it.
    for (const std::uint32_t node : relinked_) {
        std::uint32_t wanted = 0;
        for (const std::uint32_t parent : parents_[node]) {
            wanted = std::max(wanted, rank_[parent] + 1);
        }
        if (wanted > rank_[node]) {
            rank_[node] = wanted;
            raiseBelow(node);
        }
    }
}

void HandIncremental::raiseBelow(std::uint32_t node) {
    // Depth first along the children whose rank is not above their parent's
    // new rank; a child found on the path closes a cycle.
    path_.clear();
    path_.emplace_back(node, 0);
    flags_[node] |= kOnPath;
    while (!path_.empty()) {
        auto& [at, next] = path_.back();
        if (next == children_[at].size()) {
            flags_[at] = static_cast<std::uint8_t>(flags_[at] & ~kOnPath);
            path_.pop_back();
            continue;
        }
        const std::uint32_t child = children_[at][next++];
        if (rank_[child] > rank_[at]) {
            continue;
        }
        if ((flags_[child] & kOnPath) != 0) {
            throwCycle();
        }
        rank_[child] = rank_[at] + 1;
        flags_[child] |= kOnPath;
        path_.emplace_back(child, 0);
    }
}

void HandIncremental::rerankAll() {
    // Kahn's algorithm; heap_ serves as the queue (node indices only) and
    // result_ as each node's count of parents not yet ranked. Both are
    // working space here: the walk sets a node's result when it reaches it.
    const std::size_t n = objects_.size();
    heap_.clear();
    for (std::size_t node = 0; node < n; ++node) {
        rank_[node] = 0;
        result_[node] = static_cast<std::int32_t>(parents_[node].size());
        if (parents_[node].empty()) {
            heap_.push_back(node);
        }
    }
    for (std::size_t head = 0; head < heap_.size(); ++head) {
        const auto parent = static_cast<std::uint32_t>(heap_[head]);
        for (const std::uint32_t child : children_[parent]) {
            rank_[child] = std::max(rank_[child], rank_[parent] + 1);
            if (--result_[child] == 0) {
                heap_.push_back(child);
            }
        }
    }
    if (heap_.size() != n) {
        throwCycle();
    }
}

void HandIncremental::push(std::uint32_t node) {
    if (walkStamp_[node] == walk_) {
        return;
    }
    walkStamp_[node] = walk_;
    result_[node] = 0;
    heap_.push_back(static_cast<std::uint64_t>(rank_[node]) << 32 | node);
    std::push_heap(heap_.begin(), heap_.end(), std::greater<>());
}

void HandIncremental::walk() {
    if (++walk_ == 0) {  // stamps wrapped: none may look current
        std::fill(walkStamp_.begin(), walkStamp_.end(), 0);
        walk_ = 1;
    }
    heap_.clear();
    for (const std::uint32_t node : pending_) {
        push(node);
    }
    pending_.clear();  // refilled with the nodes that stay pending
    while (!heap_.empty()) {
        std::pop_heap(heap_.begin(), heap_.end(), std::greater<>());
        const auto node = static_cast<std::uint32_t>(heap_.back());
        heap_.pop_back();
        std::int32_t parents = 0;
        for (const std::uint32_t parent : parents_[node]) {
            if (walkStamp_[parent] == walk_) {
                parents |= result_[parent];
            }
        }
        std::uint8_t flags = flags_[node];
        std::int32_t own = 0;
        if ((parents & kNotOk) != 0) {
            // Held back, still pending; blocked by error only for Error.
            flags = static_cast<std::uint8_t>((parents & UpdateStatus::Error) != 0
                                                  ? (flags | kBlocked)
                                                  : (flags & ~kBlocked));
            flags |= kPending;
        } else {
            own = objects_[node]->update().result;
            flags = static_cast<std::uint8_t>(flags & ~(kBlocked | kPending | kInError));
            if ((own & kNotOk) != 0) {
                flags |= kPending;
            }
            if ((own & UpdateStatus::Error) != 0) {
                flags |= kInError;
            }
        }
        flags_[node] = flags;
        if ((flags & kPending) != 0) {
            pending_.push_back(node);
        }
        const std::int32_t result = own | parents;
        result_[node] = result;
        // Under the cutoff a node's own answer decides, not what it passes
        // on from its parents; a hold-back is passed on in either mode.
        if (!cutoff_ || (own & UpdateStatus::Updated) != 0 || (result & kNotOk) != 0) {
            for (const std::uint32_t child : children_[node]) {
                push(child);
            }
        }
    }
}

std::vector<NodeInfo> HandIncremental::withFlag(std::uint8_t flag) const {
    return names_.select([&](std::uint32_t slot) { return (flags_[slot] & flag) != 0; });
}

std::vector<NodeInfo> HandIncremental::pending() const { return withFlag(kPending); }

std::vector<NodeInfo> HandIncremental::inError() const { return withFlag(kInError); }

std::vector<NodeInfo> HandIncremental::blockedByError() const { return withFlag(kBlocked); }

}  // namespace bench
