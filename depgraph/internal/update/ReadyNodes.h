// ReadyNodes: the nodes of a parallel pass's plan that are ready to run,
// by their place in the plan.
//
// Contract: push() a place below the count given at construction, at most
// once while it is in the set; pop() answers the lowest place in the set, in
// a few word operations whatever the count.
//
// Layout: a bit per place, and a summary bit per word of them that has a bit
// set; the lowest summary word that may have one is kept.
//
// Internal to the library.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace depgraph {

// The ready places of a plan, lowest first.
class ReadyNodes {
public:
    explicit ReadyNodes(std::size_t count)
        : words_((count + 63) / 64, 0), summary_((words_.size() + 63) / 64, 0) {}

    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    void push(std::uint32_t k) {
        const std::size_t word = k / 64;
        words_[word] |= std::uint64_t{1} << (k % 64);
        summary_[word / 64] |= std::uint64_t{1} << (word % 64);
        lowest_ = std::min(lowest_, word / 64);
        ++size_;
    }
    // Only while not empty().
    std::uint32_t pop() {
        while (summary_[lowest_] == 0) {
            ++lowest_;
        }
        const std::size_t word =
            lowest_ * 64 + static_cast<std::size_t>(__builtin_ctzll(summary_[lowest_]));
        const auto bit = static_cast<std::size_t>(__builtin_ctzll(words_[word]));
        words_[word] &= words_[word] - 1;
        if (words_[word] == 0) {
            summary_[lowest_] &= ~(std::uint64_t{1} << (word % 64));
        }
        --size_;
        return static_cast<std::uint32_t>(word * 64 + bit);
    }

private:
    std::vector<std::uint64_t> words_;
    std::vector<std::uint64_t> summary_;
    std::size_t lowest_ = 0;  // no summary word below it has a bit set
    std::size_t size_ = 0;
};

}  // namespace depgraph
