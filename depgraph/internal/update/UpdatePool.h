// UpdatePool: the threads a manager owns to run the update() calls of nodes
// that do not depend on each other at once.
//
// Contract. The thread that owns the pool (the one running the manager's
// update pass) hands updates over with submit(), which never waits, while
// fewer than capacity() are outstanding, and takes finished ones back with
// collect(), which waits for the next one to finish; it merges each answer
// on its own thread. Nothing but IUpdateable::update() runs on a pool
// thread. An exception thrown by an update() comes back as the very object
// thrown (an exception_ptr). The owner collects every update it submitted
// before the pass returns, also when one threw, so the pool is idle whenever
// the manager is not inside a pass: the destructor wakes the idle threads
// and joins them, and never waits on an update.
//
// onPoolThread() tells whether the calling thread is one of any pool's, for
// the manager to refuse calls from an update() running there.
//
// Layout: capacity() job slots of one cache line each, fixed at
// construction; the owner alone keeps the free ones. Two rings of slot
// numbers, each as long as capacity() rounded up to a power of two, each
// between two counters. Handed over: the owner writes past `tail_` and then
// publishes a batch by moving it; a thread claims the next with a
// compare-and-swap on `head_`. Finished: a thread takes a place with an
// add on `finishedTail_` and writes the slot number there; the owner reads
// them in order from its own counter and clears each place. No lock is
// taken while work flows: a side that finds nothing looks again for a while
// (a thread some tens of microseconds, the owner about ten times longer),
// then sleeps on a condition variable under `sleepMutex_`, and the other
// side takes that mutex only to wake a sleeper it saw. The owner wakes as
// many sleeping threads as jobs wait beyond the threads looking and those
// woken and not yet up (`woken_`, which every wake-up counts down); before
// it sleeps itself it wakes them all while jobs wait, so that a miscount
// can cost time but never leaves a job without a thread.
//
// Internal to the library.
#pragma once

#include <depgraph/internal/graph/DependencyNode.h>
#include <depgraph/node/UpdateStatus.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class IUpdateable;

namespace depgraph {

class UpdatePool {
public:
    // An update that finished: the node it was handed over for, and its
    // answer or the exception it threw.
    struct Finished {
        NodeId node = kNoNode;
        UpdateStatus answer;
        std::exception_ptr error;
    };

    // `threads`: at least 2.
    explicit UpdatePool(unsigned threads);
    ~UpdatePool();
    UpdatePool(const UpdatePool&) = delete;
    UpdatePool& operator=(const UpdatePool&) = delete;

    unsigned threads() const { return threads_; }
    // How many updates may be outstanding at once: a few per thread, so that
    // a thread that finishes one finds the next without waiting for the owner.
    std::size_t capacity() const { return capacity_; }
    // Runs object->update() on a pool thread; only while outstanding() <
    // capacity(). The threads see it once published: by publish(), or by the
    // next collect() that finds no finished update taken over. Starting the
    // threads may throw std::system_error (then nothing was handed over).
    void submit(NodeId node, IUpdateable* object);
    // Hands the updates submitted since the last publish over at once.
    void publish();
    // Waits for the next update to finish; only while outstanding() > 0.
    Finished collect();
    // Takes back the updates handed over that no thread has begun.
    void withdraw();
    // Updates submitted and not yet collected.
    std::size_t outstanding() const { return outstanding_; }

    static bool onPoolThread();

private:
    static constexpr std::uint32_t kNoSlot = ~std::uint32_t{0};

    // An update handed over, and then its outcome: written by the owner
    // before it is published, by the thread that ran it before its slot
    // number goes into the finished ring.
    struct alignas(64) Job {
        IUpdateable* object = nullptr;
        Finished outcome;
    };

    void start();
    void work();
    // A thread's next job: the slot of one claimed, or kNoSlot when stopping.
    std::uint32_t claim();
    bool tryClaim(std::uint32_t& slot);
    void finish(std::uint32_t slot);
    std::size_t queued() const;
    // Moves the slots in the finished ring to collected_; true if any.
    bool takeFinished();

    const unsigned threads_;
    const std::size_t capacity_;
    const std::size_t ringMask_;
    std::unique_ptr<Job[]> jobs_;
    std::unique_ptr<std::atomic<std::uint32_t>[]> ring_;
    std::unique_ptr<std::atomic<std::uint32_t>[]> finishedRing_;
    std::vector<std::thread> workers_;

    // Shared with the threads. Each on its own cache line: the owner writes
    // `tail_`, the threads `head_` and `looking_`; `sleeping_` and
    // `ownerSleeping_` change only around a sleep.
    alignas(64) std::atomic<std::uint64_t> tail_{0};
    alignas(64) std::atomic<std::uint64_t> head_{0};
    alignas(64) std::atomic<std::uint64_t> finishedTail_{0};
    alignas(64) std::atomic<int> looking_{0};  // threads looking again before they sleep
    alignas(64) std::atomic<int> sleeping_{0};  // threads asleep for want of a job
    std::atomic<int> woken_{0};                 // of them, woken by the owner and not yet up
    std::atomic<bool> ownerSleeping_{false};
    std::atomic<bool> stopping_{false};
    std::mutex sleepMutex_;
    std::condition_variable jobReady_;
    std::condition_variable finishedReady_;

    // The owner's alone: updates submitted and not collected, those in the
    // ring past `tail_` (submitted, not yet published), where the next
    // finished slot number will be, the free slots, and the finished ones
    // taken over and not yet returned.
    alignas(64) std::size_t outstanding_ = 0;
    std::size_t staged_ = 0;
    std::uint64_t finishedHead_ = 0;
    std::vector<std::uint32_t> free_;
    std::vector<std::uint32_t> collected_;
};

}  // namespace depgraph
