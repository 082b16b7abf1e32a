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
            pool.submit(static_cast<NodeId>(i), &jobs[i]);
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
                pool.submit(static_cast<NodeId>(next), &jobs[next]);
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
    pool.submit(7, &throwing);
    pool.submit(8, &fine);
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
        } else {
            EXPECT_FALSE(finished.error);
            EXPECT_EQ(finished.answer.result, UpdateStatus::Updated);
        }
    }
    EXPECT_EQ(errors, 1);
    // Usable after it: the next update runs as any.
    pool.submit(9, &fine);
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
    pool.submit(0, &jobs[0]);
    pool.submit(1, &jobs[1]);
    pool.publish();
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::minutes(1), [&] { return running == 2; }));
    }
    for (NodeId i = 2; i < 5; ++i) {
        pool.submit(i, &jobs[i]);
    }
    pool.publish();  // both threads are busy: none of these begins
    pool.submit(5, &jobs[5]);
    pool.submit(6, &jobs[6]);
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
    // Every slot is free again: a full round runs.
    for (NodeId i = 2; i < 2 + pool.capacity() && i < jobs.size(); ++i) {
        pool.submit(i, &jobs[i]);
    }
    while (pool.outstanding() > 0) {
        pool.collect();
    }
    for (std::size_t i = 2; i < jobs.size(); ++i) {
        EXPECT_EQ(ran[i].load(), 1) << "job " << i;
    }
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
        pool.submit(1, &job);
        pool.collect();
    }
    EXPECT_NE(ran, std::this_thread::get_id());
}

}  // namespace
