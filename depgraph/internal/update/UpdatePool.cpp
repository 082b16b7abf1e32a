// The update threads (UpdatePool.h).
#include <depgraph/internal/update/UpdatePool.h>

#include <depgraph/contracts/IUpdateable.h>

#include <utility>

namespace depgraph {

namespace {

thread_local bool tlsOnPoolThread = false;

}  // namespace

UpdatePool::UpdatePool(unsigned threads) : threads_(threads) {}

UpdatePool::~UpdatePool() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    jobReady_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

bool UpdatePool::onPoolThread() { return tlsOnPoolThread; }

void UpdatePool::start() {
    workers_.reserve(threads_);
    try {
        while (workers_.size() < threads_) {
            workers_.emplace_back([this] { work(); });
        }
    } catch (...) {
        // The threads started so far serve; a pool of none cannot.
        if (workers_.empty()) {
            throw;
        }
    }
}

void UpdatePool::submit(NodeId node, IUpdateable* object) {
    if (workers_.empty()) {
        start();
    }
    std::list<Job> job(1);
    job.front().object = object;
    job.front().outcome.node = node;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        jobs_.splice(jobs_.end(), job);
    }
    ++outstanding_;
    jobReady_.notify_one();
}

UpdatePool::Finished UpdatePool::collect() {
    std::list<Job> job;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        finishedReady_.wait(lock, [this] { return !finished_.empty(); });
        job.splice(job.end(), finished_, finished_.begin());
    }
    --outstanding_;
    return std::move(job.front().outcome);
}

void UpdatePool::work() {
    tlsOnPoolThread = true;
    std::list<Job> job;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        jobReady_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) {
            return;  // stopping, and nothing handed over is left
        }
        job.splice(job.end(), jobs_, jobs_.begin());
        lock.unlock();
        Job& running = job.front();
        try {
            running.outcome.answer = running.object->update();
        } catch (...) {
            running.outcome.error = std::current_exception();
        }
        lock.lock();
        finished_.splice(finished_.end(), job);
        finishedReady_.notify_one();
    }
}

}  // namespace depgraph
