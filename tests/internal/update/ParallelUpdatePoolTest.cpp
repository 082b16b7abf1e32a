// The update threads: every update handed over runs once, on a pool thread,
// as many at once as the pool has threads; answers and exceptions (the very
// object thrown) come back to the owner; the pool is idle between passes and
// its destructor joins it.
#include <depgraph/internal/update/UpdatePool.h>

#include <depgraph/contracts/IUpdateable.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using depgraph::NodeId;
using depgraph::UpdatePool;

// An update that runs `body`.
struct Job : IUpdateable {
    std::function<UpdateStatus()> body;
    UpdateStatus update() override { return body(); }
    std::vector<NodeInfo> getParentInfos() override { return {}; }
};

// Waits until `count` parties arrived, or a minute passed (then false): a
// pool that cannot run them all at once never lets them meet.
class Meeting {
public:
    explicit Meeting(int count) : count_(count) {}
    bool arrive() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++arrived_;
        all_.notify_all();
        return all_.wait_for(lock, std::chrono::minutes(1), [this] { return arrived_ >= count_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable all_;
    int count_;
    int arrived_ = 0;
};

TEST(ParallelUpdatePoolTest, RunsEachUpdateOnceAsManyAtOnceAsItHasThreads) {
    for (const unsigned threads : {2u, 3u, 8u}) {
        UpdatePool pool(threads);
        Meeting meeting(static_cast<int>(threads));
        std::atomic<int> running{0};
        std::atomic<int> most{0};
        std::atomic<int> met{0};
        std::vector<Job> jobs(3 * threads);
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            jobs[i].body = [&, i] {
                const int now = ++running;
                for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
                }
                EXPECT_TRUE(UpdatePool::onPoolThread());
                // The first round of updates waits for all of its threads.
                if (i < threads && meeting.arrive()) {
                    ++met;
                }
                --running;
                return UpdateStatus(static_cast<int>(i % 2), "job " + std::to_string(i));
            };
        }
        for (std::size_t i = 0; i < threads; ++i) {
            pool.submit(static_cast<NodeId>(i), &jobs[i], 1);
        }
        std::multiset<NodeId> done;
        std::size_t next = threads;
        while (pool.outstanding() > 0) {
            const UpdatePool::Finished finished = pool.collect();
            EXPECT_FALSE(finished.error);
            EXPECT_EQ(finished.answer.message, "job " + std::to_string(finished.node));
            EXPECT_EQ(finished.answer.result, static_cast<int>(finished.node % 2));
            done.insert(finished.node);
            if (next < jobs.size()) {
                pool.submit(static_cast<NodeId>(next), &jobs[next], 1);
                ++next;
            }
        }
        EXPECT_EQ(done.size(), jobs.size()) << threads << " threads";
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            EXPECT_EQ(done.count(static_cast<NodeId>(i)), 1u);
        }
        EXPECT_EQ(met.load(), static_cast<int>(threads)) << "the first round never ran at once";
        EXPECT_LE(most.load(), static_cast<int>(threads));
        EXPECT_FALSE(UpdatePool::onPoolThread());
    }
}

// Constructed in place by the throw expression, so `this` is the exception
// object the owner must get back.
struct Marked : std::runtime_error {
    explicit Marked(const Marked** at) : std::runtime_error("marked") { *at = this; }
};

TEST(ParallelUpdatePoolTest, GivesBackTheVeryObjectAnUpdateThrew) {
    UpdatePool pool(2);
    const Marked* thrown = nullptr;
    Job throwing;
    throwing.body = [&]() -> UpdateStatus { throw Marked(&thrown); };
    Job fine;
    fine.body = [] { return UpdateStatus(UpdateStatus::Updated, ""); };
    pool.submit(7, &throwing, 1);
    pool.submit(8, &fine, 1);
    int errors = 0;
    while (pool.outstanding() > 0) {
        const UpdatePool::Finished finished = pool.collect();
        if (finished.node == 7) {
            ASSERT_TRUE(finished.error);
            try {
                std::rethrow_exception(finished.error);
            } catch (const Marked& caught) {
                EXPECT_EQ(&caught, thrown);
                ++errors;
            }
        } else if (finished.begun) {  // not stopped by the throw
            EXPECT_FALSE(finished.error);
            EXPECT_EQ(finished.answer.result, UpdateStatus::Updated);
        }
    }
    EXPECT_EQ(errors, 1);
    // Usable after it: the next update runs as any.
    pool.submit(9, &fine, 1);
    EXPECT_EQ(pool.collect().node, 9u);
}

// Updates handed over and not begun, published or not, are taken back
// untouched when a pass ends early; those running finish and come back.
TEST(ParallelUpdatePoolTest, TakesBackWhatNoThreadHasBegun) {
    UpdatePool pool(2);
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    bool release = false;
    std::vector<Job> jobs(7);
    std::vector<std::atomic<int>> ran(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        jobs[i].body = [&, i] {
            ++ran[i];
            if (i < 2) {
                std::unique_lock<std::mutex> lock(mutex);
                ++running;
                changed.notify_all();
                changed.wait(lock, [&] { return release; });
            }
            return UpdateStatus();
        };
    }
    pool.submit(0, &jobs[0], 1);
    pool.submit(1, &jobs[1], 1);
    pool.publish();
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::minutes(1), [&] { return running == 2; }));
    }
    for (NodeId i = 2; i < 5; ++i) {
        pool.submit(i, &jobs[i], 1);
    }
    pool.publish();  // both threads are busy: none of these begins
    pool.submit(5, &jobs[5], 1);
    pool.submit(6, &jobs[6], 1);
    ASSERT_EQ(pool.outstanding(), 7u);
    pool.withdraw();
    EXPECT_EQ(pool.outstanding(), 2u);
    {
        const std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    changed.notify_all();
    std::set<NodeId> back;
    while (pool.outstanding() > 0) {
        back.insert(pool.collect().node);
    }
    EXPECT_EQ(back, (std::set<NodeId>{0, 1}));
    for (std::size_t i = 2; i < jobs.size(); ++i) {
        EXPECT_EQ(ran[i].load(), 0) << "job " << i;
    }
    // Every slot is free again and the stop is over: a full round runs.
    for (NodeId i = 2; i < jobs.size(); ++i) {
        ASSERT_TRUE(pool.canSubmit());
        pool.submit(i, &jobs[i], 1);
    }
    while (pool.outstanding() > 0) {
        pool.collect();
    }
    for (std::size_t i = 2; i < jobs.size(); ++i) {
        EXPECT_EQ(ran[i].load(), 1) << "job " << i;
    }
}

// Once an update threw, no update begins on any thread until the owner has
// collected everything: those taken after it come back not begun.
TEST(ParallelUpdatePoolTest, NoUpdateBeginsAfterOneThrew) {
    UpdatePool pool(2);
    std::mutex mutex;
    std::condition_variable changed;
    bool running = false;
    bool release = false;
    Job blocking;
    blocking.body = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        running = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        return UpdateStatus(UpdateStatus::Updated, "");
    };
    Job throwing;
    throwing.body = []() -> UpdateStatus { throw std::runtime_error("no"); };
    std::atomic<int> later{0};
    Job counted;
    counted.body = [&] {
        ++later;
        return UpdateStatus();
    };
    pool.submit(1, &blocking, 1);
    pool.publish();
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::minutes(1), [&] { return running; }));
    }
    pool.submit(2, &throwing, 1);
    const UpdatePool::Finished threw = pool.collect();
    EXPECT_EQ(threw.node, 2u);
    EXPECT_TRUE(threw.error);
    // The free thread takes these, a batch of two and a single one, and
    // begins none of them.
    pool.submit(3, &counted, 2);
    pool.submit(4, &counted, 2);
    pool.submit(5, &counted, 1);
    std::set<NodeId> stopped;
    for (int i = 0; i < 3; ++i) {
        const UpdatePool::Finished finished = pool.collect();
        EXPECT_FALSE(finished.begun) << finished.node;
        stopped.insert(finished.node);
    }
    EXPECT_EQ(stopped, (std::set<NodeId>{3, 4, 5}));
    {
        const std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    changed.notify_all();
    const UpdatePool::Finished last = pool.collect();
    EXPECT_EQ(last.node, 1u);
    EXPECT_TRUE(last.begun);  // it was running: it finished and came back
    EXPECT_EQ(last.answer.result, UpdateStatus::Updated);
    EXPECT_EQ(later.load(), 0);
    // Idle again: the next update runs.
    pool.submit(6, &counted, 1);
    EXPECT_TRUE(pool.collect().begun);
    EXPECT_EQ(later.load(), 1);
}

// Updates of a few nanoseconds go in full batches, those of a microsecond
// in a few, those of some microseconds and more (or not known) one by one.
TEST(ParallelUpdatePoolTest, TheBatchSizeFollowsTheTimeOfAnUpdate) {
    EXPECT_EQ(UpdatePool::batchSizeFor(0), 1u);
    EXPECT_EQ(UpdatePool::batchSizeFor(10), UpdatePool::kMaxBatch);
    EXPECT_GT(UpdatePool::batchSizeFor(1000), 1u);
    EXPECT_LT(UpdatePool::batchSizeFor(1000), UpdatePool::kMaxBatch);
    EXPECT_EQ(UpdatePool::batchSizeFor(5000), 1u);
    EXPECT_EQ(UpdatePool::batchSizeFor(1e8), 1u);
}

// A batch runs on one thread, in order; once updates are seen to take long,
// they are handed over one by one.
TEST(ParallelUpdatePoolTest, BatchesShortUpdatesAndRunsABatchInOrderOnOneThread) {
    UpdatePool pool(3);
    EXPECT_EQ(pool.batchSize(), 1u) << "nothing known yet";
    std::mutex mutex;
    std::vector<std::pair<NodeId, std::thread::id>> ran;
    std::vector<Job> jobs(UpdatePool::kMaxBatch);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        jobs[i].body = [&, i] {
            const std::lock_guard<std::mutex> lock(mutex);
            ran.emplace_back(static_cast<NodeId>(i), std::this_thread::get_id());
            return UpdateStatus(0, std::to_string(i));
        };
    }
    for (NodeId i = 0; i < jobs.size(); ++i) {
        pool.submit(i, &jobs[i], UpdatePool::kMaxBatch);
    }
    for (NodeId i = 0; i < jobs.size(); ++i) {
        const UpdatePool::Finished finished = pool.collect();
        EXPECT_EQ(finished.node, i);
        EXPECT_EQ(finished.answer.message, std::to_string(i));
    }
    ASSERT_EQ(ran.size(), jobs.size());
    for (std::size_t i = 0; i < ran.size(); ++i) {
        EXPECT_EQ(ran[i].first, i);
        EXPECT_EQ(ran[i].second, ran[0].second);
    }
    Job slow;
    slow.body = [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return UpdateStatus();
    };
    for (int round = 0; round < 20; ++round) {
        pool.submit(0, &slow, 1);
        pool.collect();
    }
    EXPECT_EQ(pool.batchSize(), 1u) << "updates of milliseconds go one by one";
}

TEST(ParallelUpdatePoolTest, AnIdlePoolIsJoinedAndOneNeverUsedStartsNoThread) {
    { UpdatePool never(4); }
    std::thread::id ran;
    {
        UpdatePool pool(3);
        Job job;
        job.body = [&] {
            ran = std::this_thread::get_id();
            return UpdateStatus();
        };
        pool.submit(1, &job, 1);
        pool.collect();
    }
    EXPECT_NE(ran, std::this_thread::get_id());
}

}  // namespace
