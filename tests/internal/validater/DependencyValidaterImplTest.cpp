// DependencyValidater::Impl: vertex numbering, the recorded edges, the cycle
// search and its report, vertex names and the sharing of the state between
// handles.

#include <depgraph/internal/validater/DependencyValidaterImpl.h>

#include <support/ValidaterTestSupport.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using validater_test::kDumpVariable;
using validater_test::NamedNodes;
using validater_test::Script;
using validater_test::ScopedEnv;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Impl = DependencyValidaterAccess::Impl;

// A validater over named test nodes, reached through its shared state; no
// dump file.
class ValidaterImplTest : public ::testing::Test {
protected:
    // Looks the state up through the handle on each call, so a test sees whatever state validater
    // holds at that moment.
    Impl& impl() { return DependencyValidaterAccess::impl(validater); }
    void record(const Script& script) { validater_test::record(validater, nodes, script); }

    // Members are built in this order and destroyed in reverse: the variable is set before
    // validater exists and restored after it is gone, and nodes must come before validater, whose
    // initializer calls nodes.nodeToInfo().
    ScopedEnv noDump{kDumpVariable, std::nullopt};
    NamedNodes nodes;
    DependencyValidater validater{nodes.nodeToInfo()};
};

// The second call meets A again and keeps its 0, so D, the child, takes the next free number 3 and
// E takes 4.
TEST_F(ValidaterImplTest, VerticesAreNumberedByFirstAppearanceChildFirst) {
    impl().addDependencies(nodes("A"), {nodes("B"), nodes("C")});
    impl().addDependencies(nodes("D"), {nodes("A"), nodes("E")});
    EXPECT_EQ(impl().vertexOf(nodes("A")), 0u);
    EXPECT_EQ(impl().vertexOf(nodes("B")), 1u);
    EXPECT_EQ(impl().vertexOf(nodes("C")), 2u);
    EXPECT_EQ(impl().vertexOf(nodes("D")), 3u);
    EXPECT_EQ(impl().vertexOf(nodes("E")), 4u);
    // find only looks up, while vertexOf numbers a node it has not seen. This check must therefore
    // come before the vertexOf call below, which gives F its 5.
    EXPECT_EQ(impl().vertexMap.find(nodes("F")), std::nullopt);
    EXPECT_EQ(impl().vertexOf(nodes("F")), 5u);
    EXPECT_EQ(impl().vertexOf(nodes("F")), 5u);
    EXPECT_EQ(impl().vertexMap.find(nodes("F")), 5u);
    // Asking for F's number also gave it an empty edge list, which keeps the lists and the map at
    // the same size.
    EXPECT_EQ(impl().outEdgeLists().size(), 6u);
    EXPECT_EQ(impl().vertexMap.size(), 6u);
}

// A, B and C become 0, 1 and 2. The second record for A appends to its list, giving 1, 2, 1, and C
// has a list although it names no parents.
TEST_F(ValidaterImplTest, EdgesAreKeptInOrderWithRepeatsAndSelfLoops) {
    record({{"A", {"B", "C"}}, {"B", {"B", "C", "C"}}, {"A", {"B"}}, {"C", {}}});
    EXPECT_THAT(impl().outEdgeLists(),
                ElementsAre(ElementsAre(1u, 2u, 1u), ElementsAre(1u, 2u, 2u), IsEmpty()));
}

TEST_F(ValidaterImplTest, ResetNumbersFromZeroAgain) {
    record({{"A", {"B"}}});
    impl().reset();
    EXPECT_THAT(impl().outEdgeLists(), IsEmpty());
    EXPECT_EQ(impl().vertexMap.size(), 0u);
    EXPECT_EQ(impl().vertexMap.find(nodes("A")), std::nullopt);
    // Asked for in the opposite order to the first recording, so a number surviving the reset
    // would show: B was 1 before and is 0 now.
    EXPECT_EQ(impl().vertexOf(nodes("B")), 0u);
    EXPECT_EQ(impl().vertexOf(nodes("A")), 1u);
    EXPECT_EQ(impl().indexToInfo(1).name(), "A");
}

TEST_F(ValidaterImplTest, IndexToInfoNamesKnownVerticesAndFallsBackForOthers) {
    record({{"A", {"B"}}});
    struct Case {
        std::size_t index;
        std::string type;
        std::string name;
    };
    // Two vertices are recorded, so 2 is the first index past the end. The text expected for the
    // largest index is 2^64 - 1, which assumes a 64-bit std::size_t.
    const std::vector<Case> cases = {
        {0, "job", "A"},
        {1, "job", "B"},
        {2, "<UNKNOWN>", "Index=2"},
        {1000, "<UNKNOWN>", "Index=1000"},
        {std::numeric_limits<std::size_t>::max(), "<UNKNOWN>", "Index=18446744073709551615"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const NodeInfo info = impl().indexToInfo(c.index);
        EXPECT_EQ(info.type(), c.type);
        EXPECT_EQ(info.name(), c.name);
    }
}

// Numbering a vertex does not need the naming function. It is called only when a known index is
// named, so index 0 throws while the unknown index 1 still gets its fallback name.
TEST_F(ValidaterImplTest, IndexToInfoWithAnEmptyFunction) {
    DependencyValidater unnamed{std::function<NodeInfo(const DependencyNode*)>()};
    Impl& state = DependencyValidaterAccess::impl(unnamed);
    state.vertexOf(nodes("A"));
    EXPECT_THROW(state.indexToInfo(0), std::bad_function_call);
    EXPECT_EQ(state.indexToInfo(1).name(), "Index=1");
}

struct SearchCase {
    const char* name;
    Script script;
    std::vector<std::size_t> onPath;  // empty: no cycle
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }

class CycleSearchTest : public ValidaterImplTest,
                        public ::testing::WithParamInterface<SearchCase> {};

TEST_P(CycleSearchTest, CyclePathIsTheSearchPathAtTheFirstCycle) {
    record(GetParam().script);
    EXPECT_EQ(impl().hasCycle(), !GetParam().onPath.empty());
    EXPECT_EQ(impl().cyclePath(), GetParam().onPath);
    // Each search starts from fresh marks.
    EXPECT_EQ(impl().cyclePath(), GetParam().onPath);
}

// Indices follow first appearance, child before parents. In LeadInAndCycle the edge from 2 back to
// 1 closes the cycle, yet 0 is reported too because it is on the search path. In
// FinishedSideBranchDropped, A, D, B, E are 0, 1, 2, 3: D and E are finished and off the path when
// B leads back to A, leaving 0 and 2. The records with no parents in SortedNotInPathOrder only fix
// the numbering.
INSTANTIATE_TEST_SUITE_P(
    ValidaterImpl, CycleSearchTest,
    ::testing::Values(
        SearchCase{"Empty", {}, {}},
        SearchCase{"Diamond", {{"A", {"B", "C"}}, {"B", {"D"}}, {"C", {"D"}}}, {}},
        SearchCase{"LeadInAndCycle", {{"A", {"B"}}, {"B", {"C"}}, {"C", {"B"}}}, {0, 1, 2}},
        SearchCase{"SelfLoopAfterAcyclicPart", {{"A", {"B"}}, {"C", {"C"}}}, {2}},
        SearchCase{"StopsAtTheFirstClosingEdge",
                   {{"A", {"B"}}, {"B", {"A", "C"}}, {"C", {"C"}}},
                   {0, 1}},
        // Path 0, 2, 1 is reported sorted.
        SearchCase{"SortedNotInPathOrder",
                   {{"A", {}}, {"B", {}}, {"C", {}}, {"A", {"C"}}, {"C", {"B"}}, {"B", {"C"}}},
                   {0, 1, 2}},
        SearchCase{"FinishedSideBranchDropped",
                   {{"A", {"D", "B"}}, {"D", {"E"}}, {"B", {"A"}}},
                   {0, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// The handlers are tried in order, so the last one is reached only by an exception derived from
// neither std::runtime_error nor std::logic_error. Moving it up would hide the two cases that must
// fail.
TEST_F(ValidaterImplTest, ReportCycleWithoutACycleThrowsAPlainExceptionWithTheSameText) {
    record({{"A", {"B"}}});
    try {
        impl().reportCycle(std::runtime_error("search failed"));
        FAIL() << "reportCycle returned";
    } catch (const std::runtime_error&) {
        FAIL() << "a failure that is not a cycle must not look like the cycle error";
    } catch (const std::logic_error&) {
        FAIL() << "unexpected logic_error";
    } catch (const std::exception& e) {
        EXPECT_NE(dynamic_cast<const CycleCheckError*>(&e), nullptr);
        EXPECT_STREQ(e.what(), "search failed");
    }
}

TEST_F(ValidaterImplTest, ReportCycleWithACycleListsItAfterTheGivenText) {
    record({{"A", {"B"}}, {"B", {"A"}}});
    try {
        // A std::logic_error goes in and a std::runtime_error must come out: only the text of the
        // argument is carried over, not its type.
        impl().reportCycle(std::logic_error("out of luck"));
        FAIL() << "reportCycle returned";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "out of luck\nThe following nodes form a dependency cycle:\njob/A\njob/B\n");
    }
}

TEST(ValidaterCycleCheckErrorTest, CopiesKeepTheMessage) {
    std::optional<CycleCheckError> copy;
    {
        const CycleCheckError original(std::string(100, 'x'));
        // The original dies at the end of this block, so a copy that merely pointed at its text
        // would be left dangling when what() is read below.
        copy.emplace(original);
    }
    EXPECT_EQ(std::string(copy->what()), std::string(100, 'x'));
}

// A to E are 0 to 4. B is named by A and C, and D by itself, so a self-loop is enough to leave D
// out, while E, with no edges at all, is listed.
TEST_F(ValidaterImplTest, UnreferencedIndicesCountOnlyIncomingEdges) {
    record({{"A", {"B"}}, {"C", {"B"}}, {"D", {"D"}}, {"E", {}}});
    EXPECT_THAT(impl().unreferencedIndices(), ElementsAre(0u, 2u, 4u));
}

TEST_F(ValidaterImplTest, DumpGraphWritesTheGivenLabel) {
    // Declared first so that the directory outlives both the variable naming a file in it and the
    // validater that writes there.
    validater_test::TempDir dir;
    ScopedEnv env{kDumpVariable, (dir / "graph.dump").string()};
    // A validater of its own, built while the dump variable is set; the fixture's was built under
    // noDump.
    DependencyValidater fresh{nodes.nodeToInfo()};
    fresh.addDependencies(nodes("A"), {nodes("A")});
    DependencyValidaterAccess::impl(fresh).dumpGraph("another label");
    EXPECT_EQ(validater_test::readFile(dir / "graph.dump"),
              validater_test::dumpRecord({"job/A: job/A"}, "another label"));
}

TEST_F(ValidaterImplTest, CopiesShareTheStateAndMovesLeaveAFreshOne) {
    record({{"A", {}}});
    DependencyValidater copy(validater);
    EXPECT_EQ(&DependencyValidaterAccess::impl(copy), &impl());

    // Kept as a plain address, to be compared after the handle it was reached through alongside
    // validater has been moved from.
    const Impl* state = &impl();
    DependencyValidater target(std::move(copy));
    EXPECT_EQ(&DependencyValidaterAccess::impl(target), state);
    // The moved-from handle is used on purpose: it must still reach a state, empty and separate
    // from the one target took over. std::as_const makes the lookup go through a const handle.
    const Impl& fresh = DependencyValidaterAccess::impl(std::as_const(copy));
    EXPECT_NE(&fresh, state);
    EXPECT_THAT(fresh.outEdgeLists(), IsEmpty());
    EXPECT_EQ(fresh.vertexMap.size(), 0u);
    // The naming function must remain with the moved-from handle. This stops the test first, as
    // calling an empty std::function would throw.
    ASSERT_TRUE(fresh.nodeToInfo);
    EXPECT_EQ(fresh.nodeToInfo(nodes("A")).name(), "A");
}

}  // namespace
