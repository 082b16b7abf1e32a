// What the threaded passes of the parallel cases did, written by the updates
// themselves as they run and checked once the pass is over.
//
// Each node has a slot of its own (a cache line, so that updates running at
// once on different cores do not share one): how often it ran, whether it
// has finished, the thread it ran on and, for updates that busy-work, when it
// started and finished on the steady clock. An update that starts while one
// of its parents has not finished is noted at once, inside that update: the
// check needs no global sequence, whose counter every update of a pass would
// fight over and so serialise the very passes being measured.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "BenchGraph.h"

namespace bench {

class PassRecord {
public:
    using Clock = std::chrono::steady_clock;

    explicit PassRecord(const BenchGraph& graph);
    PassRecord(const PassRecord&) = delete;
    PassRecord& operator=(const PassRecord&) = delete;

    const BenchGraph& graph() const { return *graph_; }

    // Forgets the last pass. Not while a pass runs.
    void reset();

    // The first thing node t's update does, on the thread that runs it:
    // counts the run, notes the thread, and notes t if a parent of t has not
    // finished yet. `at` is when the update started, or the clock's epoch
    // when it keeps no time.
    void started(std::size_t t, Clock::time_point at = Clock::time_point());
    // The last thing node t's update does.
    void finished(std::size_t t, Clock::time_point at = Clock::time_point());

    // After a pass: the empty string when every node ran exactly once, each
    // after all its parents had finished, on at most `threads` threads, and
    // (where the updates kept their times) never more than `threads` at
    // once; else what was wrong, naming a node by its graph index.
    std::string check(unsigned threads) const;

    // The threads the last pass's updates ran on.
    std::size_t threadsUsed() const;
    // The most updates of the last pass that ran at once, from the times
    // they kept; 0 when they kept none.
    std::size_t mostAtOnce() const;

private:
    struct alignas(64) Slot {
        std::atomic<std::uint32_t> runs{0};
        std::atomic<std::uint32_t> done{0};
        std::atomic<std::uint32_t> thread{0};    // 1 + the runner's number, 0 before it ran
        std::atomic<std::int64_t> startedAt{0};  // clock ticks since its epoch
        std::atomic<std::int64_t> finishedAt{0};
    };

    const BenchGraph* graph_;
    std::unique_ptr<Slot[]> slots_;
    // The first node seen starting before one of its parents had finished,
    // as (child + 1) << 32 | parent; 0 for none.
    std::atomic<std::uint64_t> early_{0};
};

}  // namespace bench
