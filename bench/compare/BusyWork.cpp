// The update of the parallel cases and its calibration.
#include "compare/BusyWork.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "compare/Format.h"

namespace bench {

void busyUpdate(PassRecord& record, std::size_t t, std::chrono::nanoseconds work) {
    using Clock = PassRecord::Clock;
    if (work.count() == 0) {
        record.started(t);
        record.finished(t);
        return;
    }
    const Clock::time_point start = Clock::now();
    record.started(t, start);
    const Clock::time_point deadline = start + work;
    Clock::time_point now = start;
    while (now < deadline) {
        now = Clock::now();
    }
    record.finished(t, now);
}

double calibrateBusyUpdate(std::chrono::nanoseconds work) {
    using Clock = PassRecord::Clock;
    const BenchGraph one = makeChain(1);
    PassRecord record(one);
    const double each = std::max(std::chrono::duration<double>(work).count(), 1e-7);
    const auto calls = static_cast<std::size_t>(std::max(20.0, 0.05 / each));
    // Each call timed alone and the median taken: a call that the system
    // preempts only grows, and on a loaded machine a mean would count those
    // preemptions as the updates' own time.
    std::vector<double> seconds;
    seconds.reserve(calls);
    for (std::size_t call = 0; call < calls; ++call) {
        record.reset();
        const Clock::time_point start = Clock::now();
        busyUpdate(record, 0, work);
        const Clock::time_point stop = Clock::now();
        seconds.push_back(std::chrono::duration<double>(stop - start).count());
    }
    return median(seconds);
}

double unorderedBusyWork(std::size_t count, std::chrono::nanoseconds work, unsigned threads) {
    using Clock = PassRecord::Clock;
    const BenchGraph unordered = makeRandomDag(count, 0);  // no node has a parent
    PassRecord record(unordered);
    std::atomic<std::size_t> next{0};
    const auto share = [&] {
        for (std::size_t t = next.fetch_add(1); t < count; t = next.fetch_add(1)) {
            busyUpdate(record, t, work);
        }
    };
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> pool;
    for (unsigned k = 1; k < threads; ++k) {
        pool.emplace_back(share);
    }
    share();
    for (std::thread& thread : pool) {
        thread.join();
    }
    const Clock::time_point stop = Clock::now();
    return std::chrono::duration<double>(stop - start).count();
}

}  // namespace bench
