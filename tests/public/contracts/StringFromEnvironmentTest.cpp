// The environment reader: read once, when first asked.
#include <depgraph/contracts/StringFromEnvironment.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr const char* kVariable = "DEPGRAPH_TEST_ENVIRONMENT_READER";

class StringFromEnvironmentTest : public ::testing::Test {
protected:
    // Clears the variable after each test, even one that failed; unsetting an absent variable does
    // no harm.
    ~StringFromEnvironmentTest() override { unsetenv(kVariable); }
};

TEST_F(StringFromEnvironmentTest, AbsentVariable) {
    // Clears a value the process may have inherited.
    unsetenv(kVariable);
    const StringFromEnvironment reader(kVariable);
    EXPECT_EQ(reader.status(), StringFromEnvironment::Status::Absent);
    // An absent variable and an empty one give the same value, so the status is what tells them
    // apart.
    EXPECT_EQ(reader.value(), "");
}

TEST_F(StringFromEnvironmentTest, PresentVariableIncludingEmpty) {
    setenv(kVariable, "/tmp/some file", 1);
    const StringFromEnvironment reader(kVariable);
    // The value is asked for before the status, so this call alone must trigger the read.
    EXPECT_EQ(reader.value(), "/tmp/some file");
    EXPECT_EQ(reader.status(), StringFromEnvironment::Status::Present);

    setenv(kVariable, "", 1);
    // A new reader is needed, since the first one keeps what it read.
    const StringFromEnvironment empty(kVariable);
    EXPECT_EQ(empty.status(), StringFromEnvironment::Status::Present);
    EXPECT_EQ(empty.value(), "");
}

TEST_F(StringFromEnvironmentTest, ReadsWhenFirstAskedAndKeepsTheAnswer) {
    unsetenv(kVariable);
    const StringFromEnvironment reader(kVariable);
    // Not read at construction: the variable set afterwards is seen...
    setenv(kVariable, "first", 1);
    EXPECT_EQ(reader.status(), StringFromEnvironment::Status::Present);
    // ...and once read, later changes are not.
    setenv(kVariable, "second", 1);
    // The earlier status() call did the reading, so the value comes from that same moment.
    EXPECT_EQ(reader.value(), "first");
    unsetenv(kVariable);
    EXPECT_EQ(reader.status(), StringFromEnvironment::Status::Present);
}

}  // namespace
