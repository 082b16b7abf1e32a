// writeLogRecord: header only when active, body always, one line end; an
// inactive record allocates nothing.
#include <depgraph/contracts/LogRecord.h>

#include <depgraph/contracts/NodeInfo.h>

#include <support/TestHost.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

// clang links its thread sanitizer's runtime into the program, operator new
// included, so there the program cannot replace it and the test of
// allocations is skipped. g++ links that runtime as a shared library, which
// a replacement in the program overrides as usual.
#if defined(__clang__) && defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DEPGRAPH_TEST_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef DEPGRAPH_TEST_COUNTS_ALLOCATIONS
#define DEPGRAPH_TEST_COUNTS_ALLOCATIONS 1
#endif

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

#if DEPGRAPH_TEST_COUNTS_ALLOCATIONS
// Counts every allocation of this test program, so a test can see whether a
// stretch of code allocated. The releases stay out of line: inlined into a
// caller, g++ at -O1 and above takes the free() for a release of memory from
// operator new and warns of a mismatch.
void* operator new(std::size_t size) {
    ++g_allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#endif

namespace {

using depgraph::writeLogRecord;
using testhost::LogCapture;

TEST(LogRecordTest, ActiveRecordWritesHeaderBodyAndLineEnd) {
    LogCapture log(5);
    writeLogRecord(5, "Header ", "body ", static_cast<std::uint64_t>(7), " ", true);
    writeLogRecord(5, "Only a header");
    // The header may be other than text: false is written as 0.
    writeLogRecord(5, false, " flag as header");
    EXPECT_EQ(log.text(), "Header body 7 1\nOnly a header\n0 flag as header\n");
}

TEST(LogRecordTest, InactiveRecordWritesNothing) {
    // One below the record's level of 5, the nearest case that must stay silent.
    LogCapture log(4);
    writeLogRecord(5, "Header ", "body");
    EXPECT_EQ(log.text(), "");
}

TEST(LogRecordTest, InactiveRecordAllocatesNothing) {
    if (!DEPGRAPH_TEST_COUNTS_ALLOCATIONS) {
        GTEST_SKIP() << "this build's sanitizer runtime keeps operator new to itself";
    }
    const LogCapture log(0);
    const std::vector<NodeInfo> parents{NodeInfo("a-type-with-a-long-name", "a-long-node-name"),
                                        NodeInfo("b", "y")};
    const std::string text(200, 'x');
    const long before = g_allocations.load();
    for (int i = 0; i < 100; ++i) {
        writeLogRecord(5, "They are: ", parents, " and ", text, " ",
                       static_cast<std::uint64_t>(parents.size()));
    }
    EXPECT_EQ(g_allocations.load(), before);
}

}  // namespace
