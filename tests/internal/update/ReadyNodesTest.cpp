// The ready set of a parallel pass: always the lowest place first, also when
// a lower place arrives after higher ones were taken, across word and
// summary-word boundaries.
#include <depgraph/internal/update/ReadyNodes.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace {

using depgraph::ReadyNodes;

TEST(ReadyNodesTest, TakesTheLowestPlaceFirstWhateverTheOrderOfArrival) {
    // Counts around the word (64) and summary (64 * 64) sizes.
    for (const std::size_t count : {1u, 63u, 64u, 65u, 4095u, 4096u, 4097u, 20000u}) {
        std::mt19937 random(static_cast<std::uint32_t>(count));
        ReadyNodes ready(count);
        std::set<std::uint32_t> expected;
        std::vector<std::uint32_t> outside;
        for (std::uint32_t k = 0; k < count; ++k) {
            outside.push_back(k);
        }
        // Interleave pushes of random places (some below those taken) with pops.
        while (!outside.empty() || !expected.empty()) {
            const bool push = !outside.empty() && (expected.empty() || random() % 3 != 0);
            if (push) {
                const std::size_t at = random() % outside.size();
                const std::uint32_t k = outside[at];
                outside[at] = outside.back();
                outside.pop_back();
                ready.push(k);
                expected.insert(k);
            } else {
                ASSERT_FALSE(ready.empty());
                ASSERT_EQ(ready.pop(), *expected.begin()) << count << " places";
                expected.erase(expected.begin());
            }
            ASSERT_EQ(ready.empty(), expected.empty());
        }
    }
}

TEST(ReadyNodesTest, APlaceTakenMayBeReadyAgain) {
    ReadyNodes ready(5000);
    ready.push(4999);
    ready.push(0);
    EXPECT_EQ(ready.pop(), 0u);
    ready.push(0);
    ready.push(4100);
    EXPECT_EQ(ready.pop(), 0u);
    EXPECT_EQ(ready.pop(), 4100u);
    EXPECT_EQ(ready.pop(), 4999u);
    EXPECT_TRUE(ready.empty());
}

}  // namespace
