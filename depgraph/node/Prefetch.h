// prefetch: asks the processor to start loading the cache line of an
// address that a pass will read soon. A hint only: it never faults, changes
// nothing and compiles to nothing where the compiler offers no such hint.
//
// The passes read node records, index entries and host objects in an order
// that follows names and edges, not memory; loading the next few while the
// current one is worked on overlaps the waits for memory.
#pragma once

namespace depgraph {

inline void prefetch(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

}  // namespace depgraph
