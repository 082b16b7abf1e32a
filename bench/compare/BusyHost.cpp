// The parallel cases' host objects and their object source.
#include "compare/BusyHost.h"

#include <utility>

#include "compare/BusyWork.h"

namespace bench {

// Start and finish go into slot t_ of the pass's record, and the work time is read from the host
// at each call, so setWork() reaches objects already built.
UpdateStatus BusyObject::update() {
    busyUpdate(host_->record(), t_, host_->work());
    return UpdateStatus(UpdateStatus::Updated, std::string());
}

BusyHost::BusyHost(const BenchGraph& graph, PassRecord& record) : names_(graph), record_(&record) {
    // names_ is built before this body runs, so info() can already name parents.
    const std::size_t n = graph.nodeCount();
    objects_.reserve(n);
    for (std::size_t t = 0; t < n; ++t) {
        std::vector<NodeInfo> parents;
        parents.reserve(graph.offsets[t + 1] - graph.offsets[t]);
        // With offsets {0, 0, 2}, node 0 has no parents and node 1 takes parents[0] and
        // parents[1].
        for (std::size_t at = graph.offsets[t]; at < graph.offsets[t + 1]; ++at) {
            parents.push_back(names_.info(graph.parents[at]));
        }
        objects_.emplace_back(*this, t, std::move(parents));
    }
}

IUpdateable* BusyHost::getUpdateable(const NodeInfo& node) {
    // For an unknown name indexOf() answers the node count, which equals objects_.size() here.
    const std::size_t t = names_.indexOf(node.name());
    return t == objects_.size() ? nullptr : &objects_[t];
}

}  // namespace bench
