// The record of one threaded pass, and its check.
#include "compare/PassRecord.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace bench {

namespace {

// A number for the calling thread, the same for its whole life; threads are
// numbered from 1 in the order they first ask.
std::uint32_t threadNumber() {
    static std::atomic<std::uint32_t> threads{0};
    thread_local const std::uint32_t number = threads.fetch_add(1) + 1;
    return number;
}

std::int64_t ticks(PassRecord::Clock::time_point at) { return at.time_since_epoch().count(); }

}  // namespace

PassRecord::PassRecord(const BenchGraph& graph)
    : graph_(&graph), slots_(std::make_unique<Slot[]>(graph.nodeCount())) {}

void PassRecord::reset() {
    for (std::size_t t = 0; t < graph_->nodeCount(); ++t) {
        Slot& slot = slots_[t];
        slot.runs.store(0, std::memory_order_relaxed);
        slot.done.store(0, std::memory_order_relaxed);
        slot.thread.store(0, std::memory_order_relaxed);
        slot.startedAt.store(0, std::memory_order_relaxed);
        slot.finishedAt.store(0, std::memory_order_relaxed);
    }
    early_.store(0, std::memory_order_relaxed);
}

void PassRecord::started(std::size_t t, Clock::time_point at) {
    Slot& slot = slots_[t];
    slot.runs.fetch_add(1, std::memory_order_relaxed);
    slot.thread.store(threadNumber(), std::memory_order_relaxed);
    slot.startedAt.store(ticks(at), std::memory_order_relaxed);
    // Acquire: a parent that finished before this update was handed out must
    // be seen as finished here; one that is not seen so either had not
    // finished or was not ordered before this update, a fault either way.
    for (std::size_t edge = graph_->offsets[t]; edge < graph_->offsets[t + 1]; ++edge) {
        const std::uint32_t parent = graph_->parents[edge];
        if (slots_[parent].done.load(std::memory_order_acquire) == 0) {
            std::uint64_t none = 0;
            early_.compare_exchange_strong(none, (std::uint64_t{t} + 1) << 32 | parent,
                                           std::memory_order_relaxed);
        }
    }
}

void PassRecord::finished(std::size_t t, Clock::time_point at) {
    Slot& slot = slots_[t];
    slot.finishedAt.store(ticks(at), std::memory_order_relaxed);
    slot.done.store(1, std::memory_order_release);
}

std::string PassRecord::check(unsigned threads) const {
    const std::size_t n = graph_->nodeCount();
    for (std::size_t t = 0; t < n; ++t) {
        const std::uint32_t runs = slots_[t].runs.load(std::memory_order_relaxed);
        if (runs != 1) {
            return "node " + std::to_string(t) + " ran " + std::to_string(runs) +
                   " times in one pass, not once";
        }
        if (slots_[t].done.load(std::memory_order_relaxed) == 0) {
            return "node " + std::to_string(t) + " started but did not finish";
        }
    }
    if (const std::uint64_t early = early_.load(std::memory_order_relaxed); early != 0) {
        return "node " + std::to_string((early >> 32) - 1) + " started before its parent " +
               std::to_string(early & 0xffffffffU) + " had finished";
    }
    if (const std::size_t used = threadsUsed(); used > threads) {
        return "the updates ran on " + std::to_string(used) + " threads, more than the " +
               std::to_string(threads) + " allowed";
    }
    if (const std::size_t most = mostAtOnce(); most > threads) {
        return std::to_string(most) + " updates ran at once, more than the " +
               std::to_string(threads) + " threads allowed";
    }
    return std::string();
}

std::size_t PassRecord::threadsUsed() const {
    std::vector<std::uint32_t> seen;
    for (std::size_t t = 0; t < graph_->nodeCount(); ++t) {
        const std::uint32_t thread = slots_[t].thread.load(std::memory_order_relaxed);
        if (thread != 0 && std::find(seen.begin(), seen.end(), thread) == seen.end()) {
            seen.push_back(thread);
        }
    }
    return seen.size();
}

std::size_t PassRecord::mostAtOnce() const {
    // A sweep over the starts and finishes in time order; at equal times a
    // finish goes first, so that an update handed on at the very tick its
    // parent finished does not count as running beside it.
    std::vector<std::pair<std::int64_t, int>> events;
    events.reserve(2 * graph_->nodeCount());
    for (std::size_t t = 0; t < graph_->nodeCount(); ++t) {
        const std::int64_t start = slots_[t].startedAt.load(std::memory_order_relaxed);
        if (start == 0) {
            return 0;
        }
        events.emplace_back(start, 1);
        events.emplace_back(slots_[t].finishedAt.load(std::memory_order_relaxed), -1);
    }
    std::sort(events.begin(), events.end());
    std::size_t running = 0;
    std::size_t most = 0;
    for (const auto& [at, step] : events) {
        running = step > 0 ? running + 1 : running - 1;
        most = std::max(most, running);
    }
    return most;
}

}  // namespace bench
