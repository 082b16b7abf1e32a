// A graph held up to date by library managers, and checked runs of changes.
#include "compare/SettledGraph.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <utility>

namespace bench {

// Members are initialised in the order of their declaration, so graph_ must stay declared before
// host_: the host is built from the member, as the parameter has been moved from by then.
SettledGraph::SettledGraph(BenchGraph graph)
    : graph_(std::move(graph)), host_(std::make_unique<CompareHost>(graph_)) {}

std::unique_ptr<DependencyManager> SettledGraph::settle(bool reportAll, std::string& failure) {
    const std::size_t n = nodeCount();
    try {
        auto manager = std::make_unique<DependencyManager>();
        manager->registerObjectSource(host_->type(), *host_);
        host_->resetCounters();
        if (reportAll) {
            for (std::size_t k = 0; k < n; ++k) {
                manager->notify(INodeListener::ModifyNode, host_->info(host_->indexOfNumber(k)));
            }
        } else {
            // The check below still expects all n nodes, so every other node must be an ancestor
            // of the last one.
            manager->notify(INodeListener::ModifyNode, host_->info(n - 1));
        }
        manager->refreshDependenciesAndUpdateNodes();
        const std::vector<std::uint8_t> all(n, 1);
        // One set serves for both asked and updated: in a first full refresh each object is asked
        // for its parents once and updated once.
        failure = checkChanges(1, all, all, "first full refresh");
        if (failure.empty()) {
            // Assigned on both paths, so text left in `failure` by an earlier call is gone after a
            // success.
            failure = checkUpToDate(*manager);
        }
        if (!failure.empty()) {
            return nullptr;
        }
        return manager;
    } catch (const std::exception& error) {
        failure = std::string("first full refresh threw: ") + error.what();
        return nullptr;
    }
}

// Leaves the counters as the run made them, ready for checkChanges() with the same count. The
// count must be at least 1, because the total time is divided by it.
double SettledGraph::timeChanges(DependencyManager& manager, std::size_t t, std::size_t count) {
    using Clock = std::chrono::steady_clock;
    host_->resetCounters();
    const NodeInfo& node = host_->info(t);
    const Clock::time_point start = Clock::now();
    for (std::size_t k = 0; k < count; ++k) {
        manager.notify(INodeListener::ModifyNode, node);
        // Each report gets its own refresh, so the changes cannot merge into one and the counters
        // grow once per change.
        manager.refreshDependenciesAndUpdateNodes();
    }
    const Clock::time_point stop = Clock::now();
    return std::chrono::duration<double>(stop - start).count() / static_cast<double>(count);
}

// The two sets are separate because an object can be asked for its parents without being updated.
std::string SettledGraph::checkChanges(std::size_t count, const std::vector<std::uint8_t>& asked,
                                       const std::vector<std::uint8_t>& updated,
                                       const char* mode) const {
    const std::size_t n = nodeCount();
    const std::string changes = " in " + std::to_string(count) + " change(s)";
    for (std::size_t t = 0; t < n; ++t) {
        const CompareObject& object = host_->object(t);
        const std::size_t wantAsked = asked[t] != 0 ? count : 0;
        if (object.parentRequests != wantAsked) {
            return std::string(mode) + ": " + nodeLabel(t) + " was asked for its parents " +
                   std::to_string(object.parentRequests) + " times" + changes + " (expected " +
                   std::to_string(wantAsked) + ")";
        }
        const std::size_t wantUpdated = updated[t] != 0 ? count : 0;
        if (object.updates != wantUpdated) {
            return std::string(mode) + ": " + nodeLabel(t) + " was updated " +
                   std::to_string(object.updates) + " times" + changes + " (expected " +
                   std::to_string(wantUpdated) + ")";
        }
    }
    for (std::size_t t = 0; t < n; ++t) {
        if (updated[t] == 0) {
            continue;
        }
        for (std::size_t at = graph_.offsets[t]; at < graph_.offsets[t + 1]; ++at) {
            const std::uint32_t parent = graph_.parents[at];
            // Only pairs where both ends were updated have an order to keep.
            if (updated[parent] != 0 &&
                host_->object(parent).lastUpdate > host_->object(t).lastUpdate) {
                return std::string(mode) + ": " + nodeLabel(t) + " was updated before its parent " +
                       nodeLabel(parent);
            }
        }
    }
    return std::string();
}

std::string SettledGraph::checkUpToDate(const DependencyManager& manager) const {
    const std::size_t n = nodeCount();
    // The count is compared first; then the first non-empty list of pending, failed or blocked
    // nodes gives the message.
    if (const std::size_t held = manager.allNodes().size(); held != n) {
        return "holds " + std::to_string(held) + " nodes, expected " + std::to_string(n);
    }
    // Describes a list by its first node and the number of others, so 5 nodes read as one label
    // "and 4 more". An empty list gives an empty string, which means no complaint.
    const auto first = [&](const std::vector<NodeInfo>& nodes, const char* what) {
        if (nodes.empty()) {
            return std::string();
        }
        const std::size_t t = host_->indexOf(nodes.front().name());
        // An index of n or above means the host does not know the name, and nodeLabel() could not
        // look it up, so the manager's own name is printed.
        return (t < n ? nodeLabel(t) : "node " + nodes.front().name()) + " is " + what + " (and " +
               std::to_string(nodes.size() - 1) + " more)";
    };
    std::string wrong = first(manager.getPending(), "still pending");
    if (wrong.empty()) {
        wrong = first(manager.getInError(), "in error");
    }
    if (wrong.empty()) {
        wrong = first(manager.getBlockedByError(), "blocked by error");
    }
    return wrong;
}

std::string SettledGraph::nodeLabel(std::size_t t) const {
    return "node " + host_->info(t).name() + " (graph index " + std::to_string(t) + ")";
}

std::vector<std::uint8_t> SettledGraph::withDescendants(std::size_t t) const {
    const std::size_t n = nodeCount();
    std::vector<std::uint8_t> reached(n, 0);
    reached[t] = 1;
    // Graph indices are a topological order: one forward sweep.
    for (std::size_t child = t + 1; child < n; ++child) {
        for (std::size_t at = graph_.offsets[child]; at < graph_.offsets[child + 1]; ++at) {
            if (reached[graph_.parents[at]] != 0) {
                reached[child] = 1;
                break;
            }
        }
    }
    return reached;
}

void evictCaches() {
    // Built on the first call and kept, so later calls only sweep it.
    static std::vector<std::uint64_t> buffer = [] {
        std::size_t bytes = std::size_t{64} << 20;
#ifdef _SC_LEVEL3_CACHE_SIZE
        const long cache = sysconf(_SC_LEVEL3_CACHE_SIZE);
        // sysconf() gives 0 or -1 when the size is not known, and the 64 MiB then stand. A 48 MiB
        // cache raises the buffer to 96 MiB, while a 16 MiB one leaves it at 64.
        if (cache > 0) {
            bytes = std::max(bytes, 2 * static_cast<std::size_t>(cache));
        }
#endif
        return std::vector<std::uint64_t>(bytes / sizeof(std::uint64_t), 1);
    }();
    static volatile std::uint64_t sink = 0;
    std::uint64_t sum = 0;
    for (std::uint64_t& word : buffer) {
        // Every word is both read and written, and the running sum links each step to the one
        // before. The sum may wrap, which is well defined for unsigned values.
        word += sum;
        sum += word;
    }
    // The volatile write makes the sum observable, so the compiler cannot drop the loop.
    sink = sink + sum;
}

std::size_t changesPerSample(double each, double minSeconds) {
    constexpr double kMost = 100000;
    // For 0.01 s at 0.003 s each, 3.33 is rounded up to 4. The floor of 1e-9 avoids a division by
    // zero, and clamping before the cast keeps the value in range for the integer.
    return static_cast<std::size_t>(
        std::clamp(std::ceil(minSeconds / std::max(each, 1e-9)), 1.0, kMost));
}

}  // namespace bench
