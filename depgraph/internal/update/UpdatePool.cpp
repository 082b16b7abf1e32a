// The update threads (UpdatePool.h).
#include <depgraph/internal/update/UpdatePool.h>

#include <depgraph/contracts/IUpdateable.h>
#include <depgraph/internal/graph/Prefetch.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace depgraph {

namespace {

thread_local bool tlsOnPoolThread = false;

// Batches per thread: enough that a thread that finishes one finds the next
// while the owner merges answers.
constexpr std::size_t kSlotsPerThread = 4;

// How long a batch of short updates should keep its thread busy: some ten
// times what handing a batch over and back costs.
constexpr double kBatchNanos = 4000;

// How long a side that finds nothing to do looks again before it sleeps:
// some tens of microseconds, more than waking a sleeping thread costs.
constexpr int kSpins = 2000;
// The owner looks longer: while it sleeps, no finished update makes its
// children ready. Past the threads' time it yields its core.
constexpr int kOwnerSpins = 10 * kSpins;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

std::size_t ringSize(std::size_t slots) {
    std::size_t size = 1;
    while (size < slots) {
        size *= 2;
    }
    return size;
}

}  // namespace

UpdatePool::UpdatePool(unsigned threads)
    : threads_(threads),
      slots_(kSlotsPerThread * threads),
      ringMask_(ringSize(slots_) - 1),
      jobs_(new Job[slots_]),
      ring_(new std::atomic<std::uint32_t>[ringMask_ + 1]),
      finishedRing_(new std::atomic<std::uint32_t>[ringMask_ + 1]) {
    free_.reserve(slots_);
    collected_.reserve(slots_);
    for (std::size_t slot = slots_; slot-- > 0;) {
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

std::size_t UpdatePool::batchSizeFor(double nanos) {
    if (nanos <= 0 || nanos * 2 >= kBatchNanos) {
        return 1;
    }
    return std::min(kMaxBatch, static_cast<std::size_t>(kBatchNanos / nanos));
}

std::size_t UpdatePool::queued() const {
    const std::uint64_t head = head_.load();
    const std::uint64_t tail = tail_.load();
    return tail > head ? static_cast<std::size_t>(tail - head) : 0;
}

void UpdatePool::submit(NodeId node, IUpdateable* object, std::size_t batch) {
    if (workers_.empty()) {
        start();
    }
    if (outstanding_ == 0) {
        stop_.store(false, std::memory_order_relaxed);  // idle: the last pass is over
    }
    if (open_ == kNoSlot) {
        open_ = free_.back();
        free_.pop_back();
        if (!free_.empty()) {
            prefetchForWrite(&jobs_[free_.back()]);  // the next batch's
        }
        jobs_[open_].count = 0;
    }
    Job& job = jobs_[open_];
    job.nodes[job.count] = node;
    job.objects[job.count] = object;
    ++job.count;
    ++outstanding_;
    if (job.count >= std::clamp<std::size_t>(batch, 1, kMaxBatch)) {
        close();
    }
}

void UpdatePool::close() {
    if (open_ == kNoSlot) {
        return;
    }
    const std::uint64_t tail = tail_.load(std::memory_order_relaxed) + staged_;
    ring_[tail & ringMask_].store(open_, std::memory_order_relaxed);
    ++staged_;
    open_ = kNoSlot;
}

void UpdatePool::publish() {
    close();
    if (staged_ == 0) {
        return;
    }
    // Publishes the batches; ordered before the look at the sleepers, as a
    // thread's count of itself as asleep is before its look at the queue.
    tail_.store(tail_.load(std::memory_order_relaxed) + staged_);
    staged_ = 0;
    // Threads looking again take them; sleeping ones are woken for the
    // batches waiting beyond those threads and those woken and not yet up.
    const int sleeping = sleeping_.load();
    if (sleeping == 0) {
        return;
    }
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

void UpdatePool::release(std::uint32_t slot) {
    outstanding_ -= jobs_[slot].count;
    free_.push_back(slot);
}

void UpdatePool::withdraw() {
    stop_.store(true);
    // The batch being filled and those not yet published are the owner's own.
    if (open_ != kNoSlot) {
        release(open_);
        open_ = kNoSlot;
    }
    const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    for (std::uint64_t at = tail; at < tail + staged_; ++at) {
        release(ring_[at & ringMask_].load(std::memory_order_relaxed));
    }
    staged_ = 0;
    std::uint64_t head = head_.load(std::memory_order_acquire);
    while (head < tail &&
           !head_.compare_exchange_weak(head, tail, std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
    }
    for (; head < tail; ++head) {
        release(ring_[head & ringMask_].load(std::memory_order_relaxed));
    }
}

bool UpdatePool::takeFinished() {
    // Only while nothing taken over is left to give back.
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
    // Given back from the back: the oldest first.
    std::reverse(collected_.begin(), collected_.end());
    return !collected_.empty();
}

UpdatePool::Finished UpdatePool::collect() {
    if (collected_.empty()) {
        publish();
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
            // the owner sleeps, every sleeping thread is woken while batches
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
    Job& job = jobs_[slot];
    if (givingBack_ == 0 && job.begun > 0) {
        const double nanos = static_cast<double>(job.nanos) / job.begun;
        updateNanos_ = updateNanos_ <= 0 ? nanos : (7 * updateNanos_ + nanos) / 8;
    }
    const std::uint32_t at = givingBack_++;
    Finished outcome;
    outcome.node = job.nodes[at];
    if (at < job.begun) {
        outcome.answer = std::move(job.answers[at]);
        if (at + 1 == job.begun) {
            outcome.error = std::move(job.error);
        }
    } else {
        outcome.begun = false;
    }
    --outstanding_;
    if (givingBack_ == job.count) {
        givingBack_ = 0;
        collected_.pop_back();
        free_.push_back(slot);
    }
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
            // batch before its look at the sleepers: one of the two sees the other.
            sleeping_.fetch_add(1);
            while (!stopping_.load() && queued() == 0) {
                jobReady_.wait(lock);
                // Every wake-up, for a batch or not, is one wake fewer on the way.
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

void UpdatePool::run(Job& job) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    job.begun = 0;
    for (std::uint32_t i = 0; i < job.count && !stop_.load(std::memory_order_relaxed); ++i) {
        ++job.begun;
        try {
            job.answers[i] = job.objects[i]->update();
        } catch (...) {
            job.error = std::current_exception();
            stop_.store(true);  // no update begins after it, on any thread
            break;
        }
    }
    job.nanos = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
}

void UpdatePool::finish(std::uint32_t slot) {
    // Fewer than the slots wait for the owner, so the place is clear. Stored
    // before the look at the owner, as the owner counts itself asleep before
    // its look at the ring: one of the two sees the other.
    const std::uint64_t at = finishedTail_.fetch_add(1, std::memory_order_relaxed);
    finishedRing_[at & ringMask_].store(slot);
    // The batch belongs to the owner again: only the pool's own fields below.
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
        run(jobs_[slot]);
        finish(slot);
    }
}

}  // namespace depgraph
