#include <depgraph/node/VisitMark.h>

#include <atomic>

namespace depgraph {

std::uint64_t newPassId() noexcept {
    // Shared by every manager in the process; unrelated managers may run on
    // different threads, so the counter is atomic.
    static std::atomic<std::uint64_t> lastId{0};
    return lastId.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace depgraph
