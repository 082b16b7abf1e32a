// The update threads (UpdatePool.h).
#include <depgraph/internal/update/UpdatePool.h>

#include <depgraph/contracts/IUpdateable.h>
#include <depgraph/internal/graph/Prefetch.h>

#include <algorithm>
#include <thread>
#include <utility>

namespace depgraph {

namespace {

thread_local bool tlsOnPoolThread = false;

// Updates outstanding per thread: enough that a thread that finishes one
// finds the next while the owner merges answers.
constexpr std::size_t kOutstandingPerThread = 4;

// How long a side that finds nothing to do looks again before it sleeps:
// some tens of microseconds, more than waking a sleeping thread costs.
constexpr int kSpins = 2000;
constexpr int kOwnerSpins = 10 * kSpins;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

std::size_t ringSize(std::size_t capacity) {
    std::size_t size = 1;
    while (size < capacity) {
        size *= 2;
    }
    return size;
}

}  // namespace

UpdatePool::UpdatePool(unsigned threads)
    : threads_(threads),
      capacity_(kOutstandingPerThread * threads),
      ringMask_(ringSize(capacity_) - 1),
      jobs_(new Job[capacity_]),
      ring_(new std::atomic<std::uint32_t>[ringMask_ + 1]),
      finishedRing_(new std::atomic<std::uint32_t>[ringMask_ + 1]) {
    free_.reserve(capacity_);
    collected_.reserve(capacity_);
    for (std::size_t slot = capacity_; slot-- > 0;) {
        free_.push_back(static_cast<std::uint32_t>(slot));
    }
    for (std::size_t i = 0; i <= ringMask_; ++i) {
        ring_[i].store(kNoSlot, std::memory_order_relaxed);
        finishedRing_[i].store(kNoSlot, std::memory_order_relaxed);
    }
}

UpdatePool::~UpdatePool() {
    {
        const std::lock_guard<std::mutex> lock(sleepMutex_);
        stopping_.store(true);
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

std::size_t UpdatePool::queued() const {
    const std::uint64_t head = head_.load();
    const std::uint64_t tail = tail_.load();
    return tail > head ? static_cast<std::size_t>(tail - head) : 0;
}

void UpdatePool::submit(NodeId node, IUpdateable* object) {
    if (workers_.empty()) {
        start();
    }
    const std::uint32_t slot = free_.back();
    free_.pop_back();
    if (!free_.empty()) {
        prefetchForWrite(&jobs_[free_.back()]);  // the next submit's
    }
    Job& job = jobs_[slot];
    job.object = object;
    job.outcome = Finished{};
    job.outcome.node = node;
    const std::uint64_t tail = tail_.load(std::memory_order_relaxed) + staged_;
    ring_[tail & ringMask_].store(slot, std::memory_order_relaxed);
    ++staged_;
    ++outstanding_;
}

void UpdatePool::publish() {
    if (staged_ == 0) {
        return;
    }
    // Publishes the jobs; ordered before the look at the sleepers, as a
    // thread's count of itself as asleep is before its look at the queue.
    tail_.store(tail_.load(std::memory_order_relaxed) + staged_);
    staged_ = 0;
    // Threads looking again take them; sleeping ones are woken for the jobs
    // waiting beyond those threads.
    const int sleeping = sleeping_.load();
    if (sleeping == 0) {
        return;
    }
    // Threads woken and not yet up count as looking.
    const std::size_t waiting = queued();
    const int woken = woken_.load();
    const auto looking = static_cast<std::size_t>(looking_.load() + woken);
    if (waiting > looking && sleeping > woken) {
        const std::size_t wake =
            std::min(waiting - looking, static_cast<std::size_t>(sleeping - woken));
        woken_.fetch_add(static_cast<int>(wake));
        const std::lock_guard<std::mutex> lock(sleepMutex_);
        for (std::size_t i = 0; i < wake; ++i) {
            jobReady_.notify_one();
        }
    }
}

void UpdatePool::withdraw() {
    const std::size_t before = free_.size();
    // Those not yet published are the owner's own.
    const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    for (std::uint64_t at = tail; at < tail + staged_; ++at) {
        free_.push_back(ring_[at & ringMask_].load(std::memory_order_relaxed));
    }
    staged_ = 0;
    std::uint64_t head = head_.load(std::memory_order_acquire);
    while (head < tail &&
           !head_.compare_exchange_weak(head, tail, std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
    }
    for (; head < tail; ++head) {
        free_.push_back(ring_[head & ringMask_].load(std::memory_order_relaxed));
    }
    outstanding_ -= free_.size() - before;
}

bool UpdatePool::takeFinished() {
    const std::size_t before = collected_.size();
    for (;;) {
        std::atomic<std::uint32_t>& place = finishedRing_[finishedHead_ & ringMask_];
        const std::uint32_t slot = place.load();
        if (slot == kNoSlot) {
            break;
        }
        place.store(kNoSlot, std::memory_order_relaxed);
        ++finishedHead_;
        collected_.push_back(slot);
        prefetch(&jobs_[slot]);  // last written by another core
    }
    return collected_.size() > before;
}

UpdatePool::Finished UpdatePool::collect() {
    if (collected_.empty()) {
        publish();
        // The owner looks longer than a thread before it sleeps: while it
        // sleeps, no finished update makes its children ready. Past the
        // threads' time it yields the core to any thread that wants it.
        for (int spin = 0; spin < kOwnerSpins && !takeFinished(); ++spin) {
            if (spin < kSpins) {
                relax();
            } else {
                std::this_thread::yield();
            }
        }
        if (collected_.empty()) {
            std::unique_lock<std::mutex> lock(sleepMutex_);
            // The count of threads woken and not yet up is a guess; before
            // the owner sleeps, every sleeping thread is woken while jobs
            // wait, so that one of them runs.
            if (queued() > 0 && sleeping_.load() > 0) {
                woken_.store(sleeping_.load());
                jobReady_.notify_all();
            }
            // Set before the look at the finished ring (see finish()).
            ownerSleeping_.store(true);
            finishedReady_.wait(lock, [this] { return takeFinished(); });
            ownerSleeping_.store(false, std::memory_order_relaxed);
        }
    }
    const std::uint32_t slot = collected_.back();
    collected_.pop_back();
    Finished outcome = std::move(jobs_[slot].outcome);
    free_.push_back(slot);
    --outstanding_;
    return outcome;
}

bool UpdatePool::tryClaim(std::uint32_t& slot) {
    std::uint64_t head = head_.load(std::memory_order_acquire);
    while (head < tail_.load(std::memory_order_acquire)) {
        // Read before the claim: once `head` moved on, the owner may write
        // the ring entry again, and then the claim fails.
        const std::uint32_t at = ring_[head & ringMask_].load(std::memory_order_relaxed);
        if (head_.compare_exchange_weak(head, head + 1, std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
            slot = at;
            return true;
        }
    }
    return false;
}

std::uint32_t UpdatePool::claim() {
    std::uint32_t slot = kNoSlot;
    for (;;) {
        if (tryClaim(slot)) {
            return slot;
        }
        looking_.fetch_add(1, std::memory_order_relaxed);
        for (int spin = 0; spin < kSpins && !stopping_.load(std::memory_order_relaxed); ++spin) {
            relax();
            if (tryClaim(slot)) {
                looking_.fetch_sub(1, std::memory_order_relaxed);
                return slot;
            }
        }
        looking_.fetch_sub(1, std::memory_order_relaxed);
        {
            std::unique_lock<std::mutex> lock(sleepMutex_);
            // Counted before the look at the queue, as the owner publishes a
            // job before its look at the sleepers: one of the two sees the other.
            sleeping_.fetch_add(1);
            while (!stopping_.load() && queued() == 0) {
                jobReady_.wait(lock);
                // Every wake-up, for a job or not, is one wake fewer on the way.
                for (int woken = woken_.load();
                     woken > 0 && !woken_.compare_exchange_weak(woken, woken - 1);) {
                }
            }
            sleeping_.fetch_sub(1);
        }
        if (stopping_.load() && queued() == 0) {
            return kNoSlot;  // stopping, and nothing handed over is left
        }
    }
}

void UpdatePool::finish(std::uint32_t slot) {
    // Fewer than capacity() finished ones wait for the owner, so the place
    // is clear. Stored before the look at the owner, as the owner counts
    // itself asleep before its look at the ring: one of the two sees the other.
    const std::uint64_t at = finishedTail_.fetch_add(1, std::memory_order_relaxed);
    finishedRing_[at & ringMask_].store(slot);
    // The job belongs to the owner again: only the pool's own fields below.
    if (ownerSleeping_.load()) {
        const std::lock_guard<std::mutex> lock(sleepMutex_);
        finishedReady_.notify_one();
    }
}

void UpdatePool::work() {
    tlsOnPoolThread = true;
    for (;;) {
        const std::uint32_t slot = claim();
        if (slot == kNoSlot) {
            return;
        }
        Job& job = jobs_[slot];
        try {
            job.outcome.answer = job.object->update();
        } catch (...) {
            job.outcome.error = std::current_exception();
        }
        finish(slot);
    }
}

}  // namespace depgraph
