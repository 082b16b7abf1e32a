// UpdateStatus: construction, merge (flags OR-ed, messages joined by one
// line feed when both are non-empty, the first operand first) and NOK, which
// refuses a result that carries neither Suppressed nor Error.

#include <depgraph/node/UpdateStatus.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// The three constants are separate bits, which lets merge() combine them with OR and keep each one
// readable: 1 and 4 give 5.
TEST(UpdateStatus, DefaultIsResultZeroWithoutMessage) {
    const UpdateStatus status;
    EXPECT_EQ(status.result, 0);
    EXPECT_EQ(status.message, "");
    EXPECT_EQ(UpdateStatus::Updated, 1);
    EXPECT_EQ(UpdateStatus::Suppressed, 2);
    EXPECT_EQ(UpdateStatus::Error, 4);
}

struct MergeCase {
    const char* name;
    UpdateStatus first;
    UpdateStatus second;
    int result;
    std::string message;
};

class MergeTest : public ::testing::TestWithParam<MergeCase> {};

// Merges const copies, then compares them with the untouched parameter, so a merge() that altered
// either operand would be caught.
TEST_P(MergeTest, OrsTheFlagsAndJoinsTheMessages) {
    const MergeCase& c = GetParam();
    const UpdateStatus first = c.first;
    const UpdateStatus second = c.second;

    const UpdateStatus merged = first.merge(second);

    EXPECT_EQ(merged.result, c.result);
    EXPECT_EQ(merged.message, c.message);
    EXPECT_EQ(first.result, c.first.result) << "neither operand changes";
    EXPECT_EQ(first.message, c.first.message);
    EXPECT_EQ(second.result, c.second.result);
    EXPECT_EQ(second.message, c.second.message);
}

// The line feed is added only between two non-empty messages, and nothing is trimmed: "A\n" and
// "\nB" join to three line feeds in a row. Equal messages are repeated, not collapsed, while equal
// flags stay as they are (4 | 4 is 4). Bits without a named constant, such as 8, pass through as
// well.
INSTANTIATE_TEST_SUITE_P(
    UpdateStatus, MergeTest,
    ::testing::Values(
        MergeCase{"BothMessages", UpdateStatus(1, "A"), UpdateStatus(4, "B"), 5, "A\nB"},
        MergeCase{"OrderOfTheOperands", UpdateStatus(4, "B"), UpdateStatus(1, "A"), 5, "B\nA"},
        MergeCase{"EmptyFirstMessage", UpdateStatus(1, ""), UpdateStatus(4, "B"), 5, "B"},
        MergeCase{"EmptySecondMessage", UpdateStatus(1, "A"), UpdateStatus(2, ""), 3, "A"},
        MergeCase{"WithDefault", UpdateStatus(1, "A"), UpdateStatus(), 1, "A"},
        MergeCase{"DefaultFirst", UpdateStatus(), UpdateStatus(1, "A"), 1, "A"},
        MergeCase{"MultiLineMessagesKeptAsTheyAre", UpdateStatus(0, "A\n"), UpdateStatus(0, "\nB"),
                  0, "A\n\n\nB"},
        MergeCase{"SameFlagsTwice", UpdateStatus(4, "E"), UpdateStatus(4, "E"), 4, "E\nE"},
        MergeCase{"OtherBitsCarried", UpdateStatus(8, ""), UpdateStatus(1 << 30, ""),
                  8 | (1 << 30), ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateStatus, MergingIsAssociativeInFlagsAndMessages) {
    const UpdateStatus a(1, "A");
    // The empty message in the middle is the delicate case: on the left "A" stays "A" and then
    // gains "\nC", on the right b and c give 6 with "C" first. Both ways end at 7 and "A\nC", with
    // no stray line feed.
    const UpdateStatus b(2, "");
    const UpdateStatus c(4, "C");

    const UpdateStatus left = a.merge(b).merge(c);
    const UpdateStatus right = a.merge(b.merge(c));

    EXPECT_EQ(left.result, 7);
    EXPECT_EQ(left.message, "A\nC");
    EXPECT_EQ(right.result, left.result);
    EXPECT_EQ(right.message, left.message);
}

class NokTest : public ::testing::TestWithParam<int> {};

// Each value has bit 2 or bit 4 set; further bits do no harm, so 3 (with Updated) and 10 (2 | 8)
// are accepted and kept unchanged. The message may be left out and is then empty.
TEST_P(NokTest, AcceptsResultsThatCarrySuppressedOrError) {
    const UpdateStatus status = UpdateStatus::NOK(GetParam(), "why");
    EXPECT_EQ(status.result, GetParam());
    EXPECT_EQ(status.message, "why");
    EXPECT_EQ(UpdateStatus::NOK(GetParam()).message, "");
}

// Names the result in the test's name: "Result6".
std::string resultName(const ::testing::TestParamInfo<int>& info) {
    // The number is the evaluated one, so 2 | 8 yields "Result10"; the values in one list must
    // differ, as test names may not repeat.
    return "Result" + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(UpdateStatus, NokTest, ::testing::Values(2, 3, 4, 6, 7, 2 | 8), resultName);

class NokRefusedTest : public ::testing::TestWithParam<int> {};

// None of 0, 1, 8 and 9 has bit 2 or 4, so being non-zero is not enough to be accepted.
TEST_P(NokRefusedTest, RefusesResultsWithoutSuppressedOrError) {
    try {
        (void)UpdateStatus::NOK(GetParam(), "why");
        // Reached only when NOK returns; without this line a missing exception would let the test
        // pass.
        FAIL() << "NOK(" << GetParam() << ") returned";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "Result passed to UpdateStatus::*NOK* indicates non-error status!");
    }
}

INSTANTIATE_TEST_SUITE_P(UpdateStatus, NokRefusedTest, ::testing::Values(0, 1, 8, 1 | 8),
                         resultName);

}  // namespace
