// FuzzInput: the fuzzer's bytes read front to back as small numbers and
// strings. Reading past the end yields zeros and empty strings, so every
// input, however short, decodes to some sequence of operations.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzhost {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ >= size_; }

    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    // A number in [0, n); 0 when n is 0.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : byte() % n; }

    // Four bytes, least significant first.
    std::uint32_t u32() {
        std::uint32_t value = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            value |= static_cast<std::uint32_t>(byte()) << shift;
        }
        return value;
    }

    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }

    // Up to `count` raw bytes, NUL bytes included; fewer at the end.
    std::string bytes(std::size_t count) {
        count = std::min(count, size_ - std::min(pos_, size_));
        std::string text(reinterpret_cast<const char*>(data_ + pos_), count);
        pos_ += count;
        return text;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace fuzzhost
