/* no-reuse-malloc: a malloc that never hands out an address twice.
 *
 * Preloaded under depgraph-trace (LD_PRELOAD) so that freed memory is never
 * reused during a run. The library names nodes by address in its graph
 * bookkeeping; with a reusing allocator, when and where an address comes
 * back depends on every other allocation of the process, so two builds of
 * the library could name a long-gone node differently for reasons that have
 * nothing to do with their behaviour. Without reuse, every address is one
 * node's for the whole run. Memory is taken from the system in large blocks
 * and never returned: meant for short test runs only. Single-threaded.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

#define BLOCK ((size_t)1 << 30)

static char* cursor;
static char* limit;

static void* take(size_t size, size_t alignment) {
    if (alignment < 16) {
        alignment = 16;
    }
    size_t header = alignment > 16 ? alignment : 16;
    uintptr_t at = (uintptr_t)cursor;
    uintptr_t start = (at + header + alignment - 1) & ~(uintptr_t)(alignment - 1);
    if (cursor == NULL || start + size > (uintptr_t)limit) {
        size_t want = size + header + alignment > BLOCK ? size + header + alignment : BLOCK;
        void* block = mmap(NULL, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) {
            errno = ENOMEM;
            return NULL;
        }
        cursor = block;
        limit = (char*)block + want;
        at = (uintptr_t)cursor;
        start = (at + header + alignment - 1) & ~(uintptr_t)(alignment - 1);
    }
    ((size_t*)start)[-1] = size;
    cursor = (char*)(start + size);
    return (void*)start;
}

void* malloc(size_t size) { return take(size, 16); }
void free(void* p) { (void)p; }
void* calloc(size_t n, size_t size) {
    if (size != 0 && n > (size_t)-1 / size) {
        errno = ENOMEM;
        return NULL;
    }
    return take(n * size, 16); /* fresh mmap memory is zero and never reused */
}
void* realloc(void* p, size_t size) {
    void* q = take(size, 16);
    if (p != NULL && q != NULL) {
        size_t old = ((size_t*)p)[-1];
        memcpy(q, p, old < size ? old : size);
    }
    return q;
}
void* memalign(size_t alignment, size_t size) { return take(size, alignment); }
void* aligned_alloc(size_t alignment, size_t size) { return take(size, alignment); }
int posix_memalign(void** out, size_t alignment, size_t size) {
    void* p = take(size, alignment);
    if (p == NULL) {
        return ENOMEM;
    }
    *out = p;
    return 0;
}
void* valloc(size_t size) { return take(size, 4096); }
size_t malloc_usable_size(void* p) { return p == NULL ? 0 : ((size_t*)p)[-1]; }
