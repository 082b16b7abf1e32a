// The update threads (UpdatePool.h).
#include <depgraph/internal/update/UpdatePool.h>

#include <depgraph/contracts/IUpdateable.h>

#include <algorithm>
#include <iterator>
#include <thread>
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

namespace {

// How long a side that finds nothing to do looks again before it sleeps:
// a handful of microseconds, about what waking a sleeping thread costs.
constexpr int kSpins = 2000;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace

void UpdatePool::submit(NodeId node, IUpdateable* object) {
    if (workers_.empty()) {
        start();
    }
    if (spare_.empty()) {
        spare_.emplace_back();
    }
    Job& job = spare_.front();
    job.object = object;
    job.outcome = Finished{};
    job.outcome.node = node;
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        jobs_.splice(jobs_.end(), spare_, spare_.begin());
        queued_.store(jobs_.size(), std::memory_order_relaxed);
        // A thread about to look again takes it; one more is woken only when
        // the jobs waiting outnumber those threads.
        wake = sleeping_ > 0 && jobs_.size() > static_cast<std::size_t>(looking_);
    }
    ++outstanding_;
    if (wake) {
        jobReady_.notify_one();
    }
}

void UpdatePool::withdraw() {
    std::list<Job> taken;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        taken.splice(taken.end(), jobs_);
        queued_.store(0, std::memory_order_relaxed);
    }
    outstanding_ -= taken.size();
    spare_.splice(spare_.end(), taken);
}

UpdatePool::Finished UpdatePool::collect() {
    if (collected_.empty()) {
        for (int spin = 0; spin < kSpins && done_.load(std::memory_order_acquire) == 0; ++spin) {
            relax();
        }
        std::unique_lock<std::mutex> lock(mutex_);
        finishedReady_.wait(lock, [this] { return !finished_.empty(); });
        collected_.splice(collected_.end(), finished_);
        done_.store(0, std::memory_order_relaxed);
    }
    --outstanding_;
    Finished outcome = std::move(collected_.front().outcome);
    spare_.splice(spare_.end(), collected_, collected_.begin());
    return outcome;
}

void UpdatePool::work() {
    tlsOnPoolThread = true;
    std::list<Job> job;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (jobs_.empty() && !stopping_) {
            ++looking_;
            lock.unlock();
            for (int spin = 0; spin < kSpins && queued_.load(std::memory_order_relaxed) == 0;
                 ++spin) {
                relax();
            }
            lock.lock();
            --looking_;
        }
        if (jobs_.empty() && !stopping_) {
            ++sleeping_;
            jobReady_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            --sleeping_;
        }
        if (jobs_.empty()) {
            return;  // stopping, and nothing handed over is left
        }
        // A share of what waits, so that the threads take the lock less often
        // than once per update when updates are short.
        const std::size_t share = std::max<std::size_t>(1, jobs_.size() / (2 * threads_));
        auto last = jobs_.begin();
        std::advance(last, static_cast<std::ptrdiff_t>(share));
        job.splice(job.end(), jobs_, jobs_.begin(), last);
        queued_.store(jobs_.size(), std::memory_order_relaxed);
        lock.unlock();
        for (Job& running : job) {
            try {
                running.outcome.answer = running.object->update();
            } catch (...) {
                running.outcome.error = std::current_exception();
            }
        }
        lock.lock();
        finished_.splice(finished_.end(), job);
        done_.store(finished_.size(), std::memory_order_release);
        finishedReady_.notify_one();
    }
}

}  // namespace depgraph
