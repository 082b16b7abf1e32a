// The node identity and its stream output.
#include <depgraph/depgraph.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

template <typename T>
std::string printed(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

TEST(NodeInfoTest, DefaultNamesNothingAndIsNeitherPrimaryNorImplementation) {
    const NodeInfo none;
    EXPECT_EQ(none.type(), "");
    EXPECT_EQ(none.name(), "");
    EXPECT_FALSE(none.isPrimary());
    EXPECT_FALSE(none.isImplementation());
    EXPECT_FALSE(isImplementationNode(none));
    EXPECT_EQ(printed(none), "/");
}

TEST(NodeInfoTest, KeepsWhatItWasBuiltWith) {
    const NodeInfo plain("job", "build");
    EXPECT_EQ(plain.type(), "job");
    EXPECT_EQ(plain.name(), "build");
    EXPECT_TRUE(plain.isPrimary());
    EXPECT_FALSE(isImplementationNode(plain));

    const NodeInfo inner("job", "step", false, true);
    EXPECT_FALSE(inner.isPrimary());
    EXPECT_TRUE(isImplementationNode(inner));
}

TEST(NodeInfoTest, PrintsTypeSlashNameAndListsInBrackets) {
    EXPECT_EQ(printed(NodeInfo("job", "build")), "job/build");
    EXPECT_EQ(printed(std::vector<NodeInfo>{}), "[]");
    EXPECT_EQ(printed(std::vector<NodeInfo>{NodeInfo("a", "x")}), "[a/x]");
    EXPECT_EQ(printed(std::vector<NodeInfo>{NodeInfo("a", "x"), NodeInfo("b", "y")}), "[a/x, b/y]");
}

TEST(NodeInfoTest, UpdateablePrintsItsAddress) {
    struct Object : IUpdateable {
        UpdateStatus update() override { return {}; }
        std::vector<NodeInfo> getParentInfos() override { return {}; }
    } object;
    std::ostringstream expected;
    expected << "IUpdateable@" << static_cast<const void*>(&object);
    EXPECT_EQ(printed(static_cast<const IUpdateable&>(object)), expected.str());
}

}  // namespace
