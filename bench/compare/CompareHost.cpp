// The comparison's host objects and their object source.
#include "compare/CompareHost.h"

#include <charconv>
#include <numeric>
#include <system_error>
#include <utility>

namespace bench {

namespace {

// Changing the seed changes which name a graph node gets, and with it the node's place in
// objects_.
constexpr std::uint64_t kNameShuffleSeed = 0x5eed0fdeadbeefULL;

// numberOf() reads these names back, so the two must agree on the format.
std::string nameOf(std::uint32_t number) { return "n" + std::to_string(number); }

}  // namespace

UpdateStatus CompareObject::update() {
    ++updates;
    // Sequence numbers start at 1, which leaves 0 free to mean that no update happened.
    lastUpdate = host_->nextSequence();
    // Tested before unchanged, so an object with both set answers Error.
    if (fails) {
        return UpdateStatus(UpdateStatus::Error, "root object failed to update");
    }
    if (unchanged) {
        return UpdateStatus();
    }
    return UpdateStatus(UpdateStatus::Updated, std::string());
}

std::vector<NodeInfo> CompareObject::getParentInfos() {
    ++parentRequests;
    return parents_;
}

// Keeps the graph's address, so the graph must outlive the host. The objects in turn point back at
// this host.
CompareHost::CompareHost(const BenchGraph& graph) : graph_(&graph), type_("node") {
    const std::size_t n = graph.nodeCount();
    // Fisher-Yates with a fixed seed: the same names on every run.
    nameNumber_.resize(n);
    std::iota(nameNumber_.begin(), nameNumber_.end(), 0U);
    SplitMix random(kNameShuffleSeed);
    for (std::size_t i = n; i > 1; --i) {
        std::swap(nameNumber_[i - 1], nameNumber_[random.below(i)]);
    }
    indexOfNumber_.resize(n);
    infos_.reserve(n);
    for (std::size_t t = 0; t < n; ++t) {
        // The two arrays are inverses. If nameNumber_[2] is 0, then indexOfNumber_[0] is 2: graph
        // node 2 is called "n0" and its object is objects_[0].
        indexOfNumber_[nameNumber_[t]] = static_cast<std::uint32_t>(t);
        infos_.emplace_back(type_, nameOf(nameNumber_[t]));
    }
    objects_.reserve(n);
    // Objects are built in name order, so that k indexes objects_ directly. This visits graph
    // nodes in shuffled order, which is why infos_ has to be complete first.
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::size_t t = indexOfNumber_[k];
        std::vector<NodeInfo> parents;
        parents.reserve(graph.offsets[t + 1] - graph.offsets[t]);
        for (std::size_t at = graph.offsets[t]; at < graph.offsets[t + 1]; ++at) {
            parents.push_back(infos_[graph.parents[at]]);
        }
        objects_.emplace_back(*this, std::move(parents));
    }
}

std::size_t CompareHost::numberOf(const std::string& name) const {
    std::uint32_t number = 0;
    if (name.size() < 2 || name[0] != 'n') {
        return objects_.size();
    }
    const char* last = name.data() + name.size();
    const auto [end, error] = std::from_chars(name.data() + 1, last, number);
    // Rejects overflow, trailing characters as in "n12x", and numbers past the last object.
    // objects_.size() stands for no such name.
    if (error != std::errc() || end != last || number >= objects_.size()) {
        return objects_.size();
    }
    return number;
}

std::size_t CompareHost::indexOf(const std::string& name) const {
    const std::size_t number = numberOf(name);
    return number == objects_.size() ? nodeCount() : indexOfNumber_[number];
}

// The pointer leads into objects_, which does not grow after construction, so it holds as long as
// the host does. On null, BaselineHash throws.
IUpdateable* CompareHost::getUpdateable(const NodeInfo& node) {
    const std::size_t number = numberOf(node.name());
    return number == objects_.size() ? nullptr : &objects_[number];
}

// The sequence and the fails and unchanged settings carry over, so later stamps continue from the
// earlier ones.
void CompareHost::resetCounters() {
    for (CompareObject& object : objects_) {
        object.parentRequests = 0;
        object.updates = 0;
        object.lastUpdate = 0;
    }
}

}  // namespace bench
