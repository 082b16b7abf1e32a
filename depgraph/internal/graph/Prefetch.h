// prefetch: asks the processor to start loading the cache line of an
// address that a pass will read soon. A hint only: it never faults, changes
// nothing and compiles to nothing where the compiler offers no such hint.
//
// The passes read node records, index entries and host objects in an order
// that follows names and edges, not memory; loading the next few while the
// current one is worked on overlaps the waits for memory.
//
// Below kPrefetchFromNodes nodes, records, index entries and objects stay in
// the cache, and the hints only cost instructions: the passes give them
// only in larger graphs.
#pragma once

#include <cstddef>

namespace depgraph {

inline constexpr std::size_t kPrefetchFromNodes = 16384;

inline void prefetch(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

// The same for a line about to be written.
inline void prefetchForWrite(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address, 1);
#else
    (void)address;
#endif
}

}  // namespace depgraph
