// UpdatePool: the threads a manager owns to run the update() calls of nodes
// that do not depend on each other at once.
//
// Contract. The thread that owns the pool (the one running the manager's
// update pass) hands updates over with submit(), which never waits, while
// canSubmit(), and takes finished ones back with collect(), which waits for
// the next one to finish; it merges each answer on its own thread. Updates
// are handed over in batches, each run by one thread in order: a batch is
// only ever given updates that may run at once. Nothing but
// IUpdateable::update() runs on a pool thread. An exception thrown by an
// update() comes back as the very object thrown (an exception_ptr); from
// then on no update begins, on any thread, until the owner has collected
// every update it submitted, and those not begun come back marked so
// (`begun` false: untouched). withdraw() stops the same way and takes back
// at once what no thread has taken. The owner collects every update it
// submitted before the pass returns, also when one threw, so the pool is
// idle whenever the manager is not inside a pass: the destructor wakes the
// idle threads and joins them, and never waits on an update.
//
// batchSize() is how many updates a batch should hold: one while updates
// take long or nothing is known of them yet, up to kMaxBatch when they are
// so short that handing each over alone would cost more than running it.
//
// onPoolThread() tells whether the calling thread is one of any pool's, for
// the manager to refuse calls from an update() running there.
//
// Layout: 4 batch slots per thread, fixed at construction; the owner alone
// keeps the free ones and the one it is filling. Two rings of slot numbers,
// each as long as the slots rounded up to a power of two, each between two
// counters. Handed over: the owner writes past `tail_` and then publishes
// by moving it; a thread claims the next batch with a compare-and-swap on
// `head_`. Finished: a thread takes a place with an add on `finishedTail_`
// and writes the slot number there; the owner reads them in order from its
// own counter and clears each place. No lock is taken while work flows: a
// side that finds nothing looks again for a while (a thread some tens of
// microseconds, the owner about ten times longer), then sleeps on a
// condition variable under `sleepMutex_`, and the other side takes that
// mutex only to wake a sleeper it saw. The owner wakes as many sleeping
// threads as batches wait beyond the threads looking and those woken and
// not yet up (`woken_`, which every wake-up counts down); before it sleeps
// itself it wakes them all while batches wait, so that a miscount can cost
// time but never leaves a batch without a thread.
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
    static constexpr std::size_t kMaxBatch = 16;

    // An update handed over: the node it was handed over for, and its answer
    // or the exception it threw; or, when it was stopped before it began,
    // `begun` false.
    struct Finished {
        NodeId node = kNoNode;
        UpdateStatus answer;
        std::exception_ptr error;
        bool begun = true;
    };

    // `threads`: at least 2.
    explicit UpdatePool(unsigned threads);
    ~UpdatePool();
    UpdatePool(const UpdatePool&) = delete;
    UpdatePool& operator=(const UpdatePool&) = delete;

    unsigned threads() const { return threads_; }
    std::size_t batchSize() const { return batchSizeFor(updateNanos_); }
    // The batch size for updates that take `nanos` each (0: not known).
    static std::size_t batchSizeFor(double nanos);
    bool canSubmit() const { return open_ != kNoSlot || !free_.empty(); }
    // Puts object->update() into the batch being filled (starting one), and
    // closes the batch once it holds `batch` updates (1 to kMaxBatch); only
    // while canSubmit(). The threads see closed batches once published: by
    // publish(), or by the next collect() that has nothing taken over left.
    // Starting the threads may throw std::system_error (then nothing was
    // handed over).
    void submit(NodeId node, IUpdateable* object, std::size_t batch);
    // Closes the batch being filled and hands the closed ones over.
    void publish();
    // Waits for the next update to finish; only while outstanding() > 0.
    Finished collect();
    // No update begins from now on; the batches no thread has taken are
    // taken back.
    void withdraw();
    // Updates submitted and not yet collected.
    std::size_t outstanding() const { return outstanding_; }

    static bool onPoolThread();

private:
    static constexpr std::uint32_t kNoSlot = ~std::uint32_t{0};

    // A batch handed over: written by the owner before it is published; its
    // outcome by the thread that ran it, before its slot number goes into
    // the finished ring.
    struct alignas(64) Job {
        std::uint32_t count = 0;  // updates in the batch
        std::uint32_t begun = 0;  // of them, begun; the rest were stopped
        std::uint64_t nanos = 0;  // how long the begun ones took together
        std::exception_ptr error;  // the last begun one's, when it threw
        NodeId nodes[kMaxBatch];
        IUpdateable* objects[kMaxBatch];
        UpdateStatus answers[kMaxBatch];
    };

    void start();
    void work();
    void run(Job& job);
    // A thread's next batch: the slot of one claimed, or kNoSlot when stopping.
    std::uint32_t claim();
    bool tryClaim(std::uint32_t& slot);
    void finish(std::uint32_t slot);
    std::size_t queued() const;
    void close();
    // Moves the slots in the finished ring to collected_; true if any.
    bool takeFinished();
    void release(std::uint32_t slot);

    const unsigned threads_;
    const std::size_t slots_;
    const std::size_t ringMask_;
    std::unique_ptr<Job[]> jobs_;
    std::unique_ptr<std::atomic<std::uint32_t>[]> ring_;
    std::unique_ptr<std::atomic<std::uint32_t>[]> finishedRing_;
    std::vector<std::thread> workers_;

    // Shared with the threads. Each on its own cache line: the owner writes
    // `tail_`, the threads `head_`, `finishedTail_` and `looking_`;
    // `sleeping_`, `woken_`, `ownerSleeping_`, `stop_` and `stopping_`
    // change only around a sleep, a throw or the end.
    alignas(64) std::atomic<std::uint64_t> tail_{0};
    alignas(64) std::atomic<std::uint64_t> head_{0};
    alignas(64) std::atomic<std::uint64_t> finishedTail_{0};
    alignas(64) std::atomic<int> looking_{0};  // threads looking again before they sleep
    alignas(64) std::atomic<int> sleeping_{0};  // threads asleep for want of a batch
    std::atomic<int> woken_{0};                 // of them, woken by the owner and not yet up
    std::atomic<bool> ownerSleeping_{false};
    std::atomic<bool> stop_{false};  // no update begins: one threw, or withdraw()
    std::atomic<bool> stopping_{false};
    std::mutex sleepMutex_;
    std::condition_variable jobReady_;
    std::condition_variable finishedReady_;

    // The owner's alone: updates submitted and not collected; the batch
    // being filled; closed batches in the ring past `tail_` (not yet
    // published); where the next finished slot number will be; the free
    // slots; the finished ones taken over, and the next update of the first
    // of them to give back; how long an update takes, as a running mean of
    // the batches' times (0 while nothing is known).
    alignas(64) std::size_t outstanding_ = 0;
    std::uint32_t open_ = kNoSlot;
    std::size_t staged_ = 0;
    std::uint64_t finishedHead_ = 0;
    std::vector<std::uint32_t> free_;
    std::vector<std::uint32_t> collected_;
    std::uint32_t givingBack_ = 0;
    double updateNanos_ = 0;
};

}  // namespace depgraph
