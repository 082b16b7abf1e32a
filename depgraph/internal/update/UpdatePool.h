// UpdatePool: the threads a manager owns to run the update() calls of nodes
// that do not depend on each other at once.
//
// Contract. The thread that owns the pool (the one running the manager's
// update pass) hands updates over with submit(), which never waits, and
// takes finished ones back with collect(), which waits for the next one to
// finish; it merges each answer on its own thread. Nothing but
// IUpdateable::update() runs on a pool thread. An exception thrown by an
// update() comes back as the very object thrown (an exception_ptr). The
// owner collects every update it submitted before the pass returns, also
// when one threw, so the pool is idle whenever the manager is not inside a
// pass: the destructor wakes the idle threads and joins them, and never
// waits on an update.
//
// onPoolThread() tells whether the calling thread is one of any pool's, for
// the manager to refuse calls from an update() running there.
//
// Layout: the threads (started on the first submit), one list of updates
// handed over and one of updates finished (a job's list node moves from the
// first to the second, then to the owner's, and is used again), both under
// one mutex with a condition variable for each side. A side that finds
// nothing to do looks again for a few microseconds before it sleeps, and
// the owner wakes a thread only when one sleeps.
//
// Internal to the library.
#pragma once

#include <depgraph/internal/graph/DependencyNode.h>
#include <depgraph/node/UpdateStatus.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <exception>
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
    // Runs object->update() on a pool thread. Starting the threads may throw
    // std::system_error (then nothing was handed over).
    void submit(NodeId node, IUpdateable* object);
    // Waits for the next update to finish; only while outstanding() > 0.
    Finished collect();
    // Takes back the updates handed over that no thread has begun.
    void withdraw();
    // Updates submitted and not yet collected.
    std::size_t outstanding() const { return outstanding_; }

    static bool onPoolThread();

private:
    // An update handed over; the same list node carries its outcome back,
    // so finishing allocates nothing.
    struct Job {
        IUpdateable* object = nullptr;
        Finished outcome;
    };

    void start();
    void work();

    const unsigned threads_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable jobReady_;
    std::condition_variable finishedReady_;
    std::list<Job> jobs_;
    std::list<Job> finished_;
    bool stopping_ = false;
    int sleeping_ = 0;  // threads waiting for a job
    int looking_ = 0;   // threads without a job that look again before they sleep
    // Looked at without the lock, by a side about to sleep: how many jobs
    // wait, how many finished ones.
    std::atomic<std::size_t> queued_{0};
    std::atomic<std::size_t> done_{0};
    // The owner's alone: updates submitted and not collected, finished ones
    // taken over in one go, and list nodes for the next submits.
    std::size_t outstanding_ = 0;
    std::list<Job> collected_;
    std::list<Job> spare_;
};

}  // namespace depgraph
