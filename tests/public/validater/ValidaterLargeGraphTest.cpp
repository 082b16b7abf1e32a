// A chain of a million nodes: validating, listing unreferenced nodes, dumping
// and naming a cycle through the whole chain must neither recurse as deep as
// the graph nor take more than linear time.

#include <depgraph/validater/DependencyValidater.h>

#include <support/ValidaterTestSupport.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using validater_test::FakeNodes;
using validater_test::kDumpVariable;
using validater_test::readFile;
using validater_test::ScopedEnv;
using validater_test::TempDir;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::StartsWith;

constexpr std::size_t kChainLength = 1'000'000;

// Node i depends on node i + 1.
class ValidaterLongChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<DependencyNode*> parent(1);
        for (std::size_t i = 0; i + 1 < kChainLength; ++i) {
            parent[0] = nodes[i + 1];
            validater.addDependencies(nodes[i], parent);
        }
    }

    TempDir dir;
    ScopedEnv env{kDumpVariable, std::nullopt};
    FakeNodes nodes{kChainLength};
    // Only the first and last two nodes get names of their own: naming a
    // million nodes apart would cost more than what is tested.
    DependencyValidater validater{[this](const DependencyNode* node) {
        static const NodeInfo inner("n", "x");
        const std::size_t i = nodes.indexOf(node);
        return i < 2 || i + 2 >= kChainLength ? NodeInfo("n", std::to_string(i)) : inner;
    }};
};

TEST_F(ValidaterLongChainTest, ValidatesListsTheOnlyUnreferencedNodeAndDumpsEveryVertex) {
    EXPECT_NO_THROW(validater.validate());

    // The variable is read at the first record, so setting it now is enough.
    env.set((dir / "chain.dump").string());
    EXPECT_THAT(validater.unreferencedNodes(), ElementsAre(nodes[0]));

    const std::string dump = readFile(dir / "chain.dump");
    EXPECT_EQ(std::count(dump.data(), dump.data() + dump.size(), '\n'),
              static_cast<std::ptrdiff_t>(kChainLength + 5));
    EXPECT_THAT(dump, StartsWith("++++++++++++++++\nIn DependencyValidater::unreferencedNodes\n"
                                 "++++++++++++++++\n\nn/0: n/1\nn/1: n/x\nn/x: n/x\n"));
    EXPECT_THAT(dump, EndsWith("\nn/x: n/x\nn/x: n/999998\nn/999998: n/999999\nn/999999:\n"
                               "----------------\n"));
}

TEST_F(ValidaterLongChainTest, CycleThroughTheWholeChainListsEveryNode) {
    validater.addDependencies(nodes[kChainLength - 1], {nodes[0]});
    std::string message;
    try {
        validater.validate();
    } catch (const std::runtime_error& e) {
        message = e.what();
    }
    EXPECT_THAT(message, StartsWith("Dag has cycles\nThe following nodes form a dependency "
                                    "cycle:\nn/0\nn/1\nn/x\n"));
    EXPECT_THAT(message, EndsWith("\nn/x\nn/999998\nn/999999\n"));
    EXPECT_EQ(std::count(message.data(), message.data() + message.size(), '\n'),
              static_cast<std::ptrdiff_t>(kChainLength + 2));
    EXPECT_THAT(validater.unreferencedNodes(), ::testing::IsEmpty());
}

}  // namespace
