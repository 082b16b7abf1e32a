// Replaces the global operator new and delete of the bench binary with
// versions that count the bytes in use.
//
// Each block carries a header of one max_align_t in front of the caller's
// bytes that records the requested size, so delete knows what to take off.
// The over-aligned forms are left to the standard library: they allocate and
// free apart from these, and nothing the benchmarks measure uses them.
// Benchmarks run on one thread; the counters are atomics all the same, so a
// stray thread of the standard library cannot corrupt them.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "AllocationCounter.h"

namespace {

constexpr std::size_t kHeader = alignof(std::max_align_t);
static_assert(kHeader >= sizeof(std::size_t));

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void* countedAllocate(std::size_t size) noexcept {
    void* block = std::malloc(size + kHeader);
    if (block == nullptr) {
        return nullptr;
    }
    *static_cast<std::size_t*>(block) = size;
    const std::size_t live = g_live.fetch_add(size, std::memory_order_relaxed) + size;
    std::size_t peak = g_peak.load(std::memory_order_relaxed);
    while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    return static_cast<char*>(block) + kHeader;
}

void* allocateOrThrow(std::size_t size) {
    for (;;) {
        if (void* memory = countedAllocate(size)) {
            return memory;
        }
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw std::bad_alloc();
        }
        handler();
    }
}

void countedFree(void* memory) noexcept {
    if (memory == nullptr) {
        return;
    }
    void* block = static_cast<char*>(memory) - kHeader;
    g_live.fetch_sub(*static_cast<std::size_t*>(block), std::memory_order_relaxed);
    std::free(block);
}

}  // namespace

namespace bench {

std::size_t liveBytes() { return g_live.load(std::memory_order_relaxed); }

std::size_t peakBytes() { return g_peak.load(std::memory_order_relaxed); }

void resetPeakBytes() {
    g_peak.store(g_live.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

}  // namespace bench

void* operator new(std::size_t size) { return allocateOrThrow(size); }

void* operator new[](std::size_t size) { return allocateOrThrow(size); }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocateOrThrow(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocateOrThrow(size);
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void* memory) noexcept { countedFree(memory); }

void operator delete[](void* memory) noexcept { countedFree(memory); }

void operator delete(void* memory, std::size_t) noexcept { countedFree(memory); }

void operator delete[](void* memory, std::size_t) noexcept { countedFree(memory); }

void operator delete(void* memory, const std::nothrow_t&) noexcept { countedFree(memory); }

void operator delete[](void* memory, const std::nothrow_t&) noexcept { countedFree(memory); }
