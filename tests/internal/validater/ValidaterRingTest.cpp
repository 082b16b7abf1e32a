// The cycle of a ring of a million nodes: reported in order from the one
// search that met it, with nothing deeper than a loop and each node named
// once. The ring is recorded the manager's way (vertices appended, edges by
// index), so the test spends its time on the search and the report.

#include <depgraph/Errors.h>
#include <depgraph/internal/validater/DependencyValidaterImpl.h>

#include <support/ValidaterTestSupport.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using validater_test::FakeNodes;
using validater_test::kDumpVariable;
using validater_test::ScopedEnv;

constexpr std::size_t kNodes = 1'000'000;
constexpr std::size_t kLeadIn = 10;

// Node i names node i + 1; the last names node kLeadIn, closing a ring of
// kNodes - kLeadIn behind a lead-in of kLeadIn.
TEST(ValidaterRingTest, CycleOfAMillionNodeRingComesOutInOrder) {
    ScopedEnv noDump{kDumpVariable, std::nullopt};
    FakeNodes nodes{kNodes};
    std::size_t named = 0;
    const std::string type = "n";
    DependencyValidater validater{[&](const DependencyNode* node) {
        ++named;
        return NodeInfo(type, std::to_string(nodes.indexOf(node)));
    }};
    DependencyValidaterAccess::Impl& impl = DependencyValidaterAccess::impl(validater);
    for (std::size_t i = 0; i < kNodes; ++i) {
        ASSERT_EQ(impl.addVertex(nodes[i]), i);
    }
    for (std::size_t i = 0; i < kNodes; ++i) {
        const auto parent = static_cast<std::uint32_t>(i + 1 < kNodes ? i + 1 : kLeadIn);
        impl.addEdges(static_cast<std::uint32_t>(i), &parent, 1);
    }

    try {
        validater.validate();
        ADD_FAILURE() << "no cycle reported";
    } catch (const depgraph::CycleError& e) {
        const std::vector<NodeInfo>& cycle = e.cycle();
        ASSERT_EQ(cycle.size(), kNodes - kLeadIn);
        std::size_t misplaced = 0;
        for (std::size_t k = 0; k < cycle.size(); ++k) {
            misplaced += cycle[k].name() != std::to_string(kLeadIn + k) ? 1 : 0;
        }
        EXPECT_EQ(misplaced, 0u);
        ASSERT_EQ(e.listed().size(), kNodes) << "the lead-in and the ring";
        EXPECT_EQ(e.listed().front().name(), "0");
        EXPECT_EQ(e.listed().back().name(), std::to_string(kNodes - 1));
    }
    EXPECT_EQ(named, kNodes);
}

}  // namespace
