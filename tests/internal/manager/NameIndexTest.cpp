// The name index: a short name's in-place word, and lookups that tell apart
// names differing in one byte, in their length or only after their
// seventh byte, through growth and removals.
#include <depgraph/internal/store/NameIndex.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using depgraph::NameIndex;

// The word as its comment defines it, byte by byte.
std::uint64_t referenceWord(std::string_view name) {
    if (name.size() > 7) {
        return 0;
    }
    std::uint64_t word = static_cast<std::uint64_t>(name.size() + 1) << 56;
    for (std::size_t i = 0; i < name.size(); ++i) {
        word |= static_cast<std::uint64_t>(static_cast<unsigned char>(name[i])) << (8 * i);
    }
    return word;
}

// Names of every length from 0 to 9 made of bytes that differ by position,
// and of bytes that sign extension or a C string would get wrong.
std::vector<std::string> sampleNames() {
    std::vector<std::string> names;
    const std::string fills[] = {std::string("abcdefghi"), std::string(9, '\0'),
                                 std::string(9, '\xff'), std::string("\x80\x01\x7f\xfe\0z\x80\x01\x7f", 9)};
    for (const std::string& fill : fills) {
        for (std::size_t size = 0; size <= fill.size(); ++size) {
            names.push_back(fill.substr(0, size));
        }
    }
    // One byte changed at each position of a seven-byte name.
    for (std::size_t at = 0; at < 7; ++at) {
        std::string name = "abcdefg";
        name[at] = '\xff';
        names.push_back(name);
    }
    // Long names that differ only after the seventh byte.
    names.push_back("abcdefgh1");
    names.push_back("abcdefgh2");
    return names;
}

TEST(NameIndex, AShortNamesWordHoldsItsBytesInOrderAndItsLength) {
    for (const std::string& name : sampleNames()) {
        EXPECT_EQ(NameIndex::inlineOf(name), referenceWord(name))
            << "name of " << name.size() << " bytes";
        EXPECT_EQ(NameIndex::hashOf(name), NameIndex::hashOf(name, NameIndex::inlineOf(name)));
    }
    // Read from the middle of a longer buffer: only the view's bytes count.
    const std::string buffer = "xxabcxx";
    EXPECT_EQ(NameIndex::inlineOf(std::string_view(buffer).substr(2, 3)), referenceWord("abc"));
}

TEST(NameIndex, FindsEachNameAndNoOtherThroughGrowthAndRemoval) {
    std::vector<std::string> names;
    for (int copy = 0; copy < 12; ++copy) {  // enough to grow the index several times
        for (const std::string& name : sampleNames()) {
            names.push_back(name + std::string(static_cast<std::size_t>(copy), '#'));
        }
    }
    std::vector<std::string> distinct;
    for (const std::string& name : names) {
        bool seen = false;
        for (const std::string& other : distinct) {
            seen = seen || other == name;
        }
        if (!seen) {
            distinct.push_back(name);
        }
    }
    const auto nameOf = [&](NameIndex::Slot slot) { return std::string_view(distinct[slot]); };
    const auto find = [&](const NameIndex& index, const std::string& name) {
        return index.find(name, NameIndex::hashOf(name), nameOf);
    };

    NameIndex index;
    for (NameIndex::Slot slot = 0; slot < distinct.size(); ++slot) {
        ASSERT_EQ(find(index, distinct[slot]), NameIndex::kNone);
        index.insert(distinct[slot], slot % 2 == 0 ? slot : slot | NameIndex::kMark);
    }
    ASSERT_EQ(index.size(), distinct.size());
    for (NameIndex::Slot slot = 0; slot < distinct.size(); ++slot) {
        EXPECT_EQ(find(index, distinct[slot]), slot % 2 == 0 ? slot : slot | NameIndex::kMark);
    }
    EXPECT_EQ(find(index, "abcdefgh3"), NameIndex::kNone);
    EXPECT_EQ(find(index, std::string(10, '\0')), NameIndex::kNone);

    // Every third name goes; the others stay where a lookup finds them.
    for (NameIndex::Slot slot = 0; slot < distinct.size(); slot += 3) {
        const std::string& name = distinct[slot];
        EXPECT_NE(index.erase(name, NameIndex::hashOf(name), nameOf), NameIndex::kNone);
    }
    for (NameIndex::Slot slot = 0; slot < distinct.size(); ++slot) {
        const NameIndex::Slot expected = slot % 3 == 0   ? NameIndex::kNone
                                         : slot % 2 == 0 ? slot
                                                         : slot | NameIndex::kMark;
        EXPECT_EQ(find(index, distinct[slot]), expected) << "slot " << slot;
    }
}

}  // namespace
