// DependencyValidater through its public interface: cycle detection and the
// cycle listing, unreferenced nodes, reset, and the sharing between handles.

#include <depgraph/Errors.h>
#include <depgraph/validater/DependencyValidater.h>

#include <support/ValidaterTestSupport.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using validater_test::Call;
using validater_test::cycleMessage;
using validater_test::kDumpVariable;
using validater_test::NamedNodes;
using validater_test::namesOf;
using validater_test::Script;
using validater_test::ScopedEnv;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The message of the runtime_error that validate() throws, or "" when it
// returns. Any other exception fails the test.
std::string validationError(DependencyValidater& validater) {
    try {
        validater.validate();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// A validater over named test nodes ("job/A", ...), with no dump file.
class ValidaterTest : public ::testing::Test {
protected:
    void record(const Script& script) { validater_test::record(validater, nodes, script); }
    std::vector<std::string> unreferenced(const DependencyValidater& v) {
        return namesOf(nodes, v.unreferencedNodes());
    }
    std::vector<std::string> unreferenced() { return unreferenced(validater); }

    ScopedEnv noDump{kDumpVariable, std::nullopt};  // these tests write no dump file
    NamedNodes nodes;
    DependencyValidater validater{nodes.nodeToInfo()};
};

// --- Cycles ------------------------------------------------------------------

struct CycleCase {
    const char* name;
    Script script;
    std::vector<std::string> listed;  // NodeInfo texts, in vertex order
    std::vector<std::string> cycle;   // the cycle met, from where the search entered it
};

void PrintTo(const CycleCase& c, std::ostream* out) { *out << c.name; }

std::vector<std::string> texts(const std::vector<NodeInfo>& infos) {
    std::vector<std::string> out;
    for (const NodeInfo& info : infos) {
        out.push_back(info.type() + "/" + info.name());
    }
    return out;
}

class CycleTest : public ValidaterTest, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(CycleTest, ThrowsWithTheNodesOnTheSearchPathInVertexOrder) {
    record(GetParam().script);
    EXPECT_EQ(validationError(validater), cycleMessage(GetParam().listed));
}

TEST_P(CycleTest, CycleErrorCarriesTheCycleInOrderAndTheListing) {
    int calls = 0;
    DependencyValidater counting{[&](const DependencyNode* node) {
        ++calls;
        return nodes.info(node);
    }};
    validater_test::record(counting, nodes, GetParam().script);
    try {
        counting.validate();
        ADD_FAILURE() << "no cycle reported";
    } catch (const depgraph::CycleError& e) {
        EXPECT_EQ(e.what(), cycleMessage(GetParam().listed));
        EXPECT_EQ(texts(e.listed()), GetParam().listed);
        EXPECT_EQ(texts(e.cycle()), GetParam().cycle);
    }
    EXPECT_EQ(calls, static_cast<int>(GetParam().listed.size()))
        << "the naming function is asked once per listed node, the cycle's included";
}

INSTANTIATE_TEST_SUITE_P(
    Validater, CycleTest,
    ::testing::Values(
        // A only leads into the cycle B -> C -> B but is on the search path.
        CycleCase{"LeadInAndCycle",
                  {{"A", {"B"}}, {"B", {"C"}}, {"C", {"B"}}},
                  {"job/A", "job/B", "job/C"},
                  {"job/B", "job/C"}},
        CycleCase{"SelfLoop", {{"X", {"X"}}}, {"job/X"}, {"job/X"}},
        // A self-loop met after a parent that leads nowhere.
        CycleCase{"SelfLoopAfterAFinishedParent",
                  {{"B", {"A", "B"}}, {"A", {}}},
                  {"job/B"},
                  {"job/B"}},
        CycleCase{"TwoNodes", {{"A", {"B"}}, {"B", {"A"}}}, {"job/A", "job/B"}, {"job/A", "job/B"}},
        // The path runs A, C, B; the listing is sorted by vertex index.
        CycleCase{"PathOrderIsNotListingOrder",
                  {{"A", {}}, {"B", {}}, {"C", {}}, {"A", {"C"}}, {"C", {"B"}}, {"B", {"C"}}},
                  {"job/A", "job/B", "job/C"},
                  {"job/C", "job/B"}},
        // D is finished before the cycle is met, so it is not on the path.
        CycleCase{"FinishedBranchIsNotListed",
                  {{"A", {"D", "B"}}, {"B", {"A"}}},
                  {"job/A", "job/B"},
                  {"job/A", "job/B"}},
        // The search from A finds nothing; the one from C does.
        CycleCase{"CycleFromALaterRoot",
                  {{"A", {"B"}}, {"C", {"D"}}, {"D", {"C"}}},
                  {"job/C", "job/D"},
                  {"job/C", "job/D"}},
        // The search ends at the first closing edge (B -> A); going on would
        // also reach the self-loop on C.
        CycleCase{"StopsAtTheFirstClosingEdge",
                  {{"A", {"B"}}, {"B", {"A", "C"}}, {"C", {"C"}}},
                  {"job/A", "job/B"},
                  {"job/A", "job/B"}},
        CycleCase{"ParallelEdgesIntoACycle",
                  {{"A", {"B", "B"}}, {"B", {"A"}}},
                  {"job/A", "job/B"},
                  {"job/A", "job/B"}},
        CycleCase{"LongLeadIn",
                  {{"R", {"A"}}, {"A", {"B"}}, {"B", {"C"}}, {"C", {"A"}}},
                  {"job/R", "job/A", "job/B", "job/C"},
                  {"job/A", "job/B", "job/C"}},
        // Two cycles share X; the search enters the one through Y first.
        CycleCase{"TwoCyclesSharingANode",
                  {{"X", {"Y", "Z"}}, {"Y", {"X"}}, {"Z", {"X"}}},
                  {"job/X", "job/Y"},
                  {"job/X", "job/Y"}},
        // A -> B -> C -> A and B -> C -> B share B and C: C's first parent
        // closes the short one, so A is lead-in, not cycle.
        CycleCase{"TwoCyclesSharingTwoNodes",
                  {{"A", {"B"}}, {"B", {"C"}}, {"C", {"B", "A"}}},
                  {"job/A", "job/B", "job/C"},
                  {"job/B", "job/C"}},
        // The same two cycles, C naming A first: the long one is met.
        CycleCase{"TwoCyclesTheLongOneFirst",
                  {{"A", {"B"}}, {"B", {"C"}}, {"C", {"A", "B"}}},
                  {"job/A", "job/B", "job/C"},
                  {"job/A", "job/B", "job/C"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Random graphs of up to eight nodes: whenever validate() reports a cycle,
// cycle() is one (each node names the next, the last names the first, no
// node twice) and lies within the listing.
TEST(ValidaterCycleOrderTest, TheCycleOfRandomGraphsIsACycleOfTheGraph) {
    std::mt19937 random(17);
    int cycles = 0;
    for (int round = 0; round < 2000; ++round) {
        NamedNodes nodes;
        DependencyValidater validater{nodes.nodeToInfo()};
        const int count = 1 + static_cast<int>(random() % 8);
        std::set<std::pair<std::string, std::string>> edges;  // child, parent
        Script script;
        for (int call = static_cast<int>(random() % 12); call >= 0; --call) {
            Call next{std::string(1, static_cast<char>('A' + random() % count)), {}};
            for (int parent = static_cast<int>(random() % 3); parent > 0; --parent) {
                next.parents.emplace_back(1, static_cast<char>('A' + random() % count));
                edges.emplace("job/" + next.child, "job/" + next.parents.back());
            }
            script.push_back(next);
        }
        validater_test::record(validater, nodes, script);
        try {
            validater.validate();
        } catch (const depgraph::CycleError& e) {
            ++cycles;
            const std::vector<std::string> cycle = texts(e.cycle());
            const std::vector<std::string> listed = texts(e.listed());
            ASSERT_FALSE(cycle.empty()) << round;
            EXPECT_EQ(std::set<std::string>(cycle.begin(), cycle.end()).size(), cycle.size())
                << round;
            for (std::size_t i = 0; i < cycle.size(); ++i) {
                EXPECT_EQ(edges.count({cycle[i], cycle[(i + 1) % cycle.size()]}), 1u)
                    << round << ": " << cycle[i] << " does not name the next node";
                EXPECT_NE(std::find(listed.begin(), listed.end(), cycle[i]), listed.end())
                    << round;
            }
        }
    }
    EXPECT_GT(cycles, 200);
}

struct AcyclicCase {
    const char* name;
    Script script;
};

void PrintTo(const AcyclicCase& c, std::ostream* out) { *out << c.name; }

class AcyclicTest : public ValidaterTest, public ::testing::WithParamInterface<AcyclicCase> {};

TEST_P(AcyclicTest, ValidatePasses) {
    record(GetParam().script);
    EXPECT_NO_THROW(validater.validate());
    EXPECT_NO_THROW(validater.validate());
}

INSTANTIATE_TEST_SUITE_P(
    Validater, AcyclicTest,
    ::testing::Values(AcyclicCase{"Empty", {}},
                      AcyclicCase{"NoParents", {{"X", {}}}},
                      AcyclicCase{"Chain", {{"A", {"B"}}, {"B", {"C"}}}},
                      // D is finished when the second edge reaches it.
                      AcyclicCase{"Diamond", {{"A", {"B", "C"}}, {"B", {"D"}}, {"C", {"D"}}}},
                      AcyclicCase{"ParallelEdges", {{"A", {"B", "B"}}, {"A", {"B"}}}},
                      // A later root meets a vertex finished by an earlier one.
                      AcyclicCase{"EdgeToAnEarlierFinishedVertex", {{"A", {}}, {"B", {"A"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ValidaterTest, FailedValidateLeavesTheGraphAsItWas) {
    record({{"A", {"B"}}, {"B", {"A"}}, {"C", {"A"}}});
    const std::string first = validationError(validater);
    EXPECT_EQ(first, cycleMessage({"job/A", "job/B"}));
    EXPECT_EQ(validationError(validater), first);
    EXPECT_THAT(unreferenced(), ElementsAre("C"));
}

TEST_F(ValidaterTest, NamingFunctionIsOnlyNeededToNameACycle) {
    DependencyValidater unnamed{std::function<NodeInfo(const DependencyNode*)>()};
    unnamed.addDependencies(nodes("A"), {nodes("B")});
    EXPECT_NO_THROW(unnamed.validate());
    EXPECT_THAT(namesOf(nodes, unnamed.unreferencedNodes()), ElementsAre("A"));

    unnamed.addDependencies(nodes("B"), {nodes("A")});
    EXPECT_THROW(unnamed.validate(), std::bad_function_call);
}

TEST_F(ValidaterTest, ExceptionFromTheNamingFunctionPassesOut) {
    DependencyValidater failing{[](const DependencyNode*) -> NodeInfo {
        throw std::logic_error("no name");
    }};
    failing.addDependencies(nodes("A"), {nodes("A")});
    EXPECT_THROW(failing.validate(), std::logic_error);
}

// --- Unreferenced nodes --------------------------------------------------------

struct UnreferencedCase {
    const char* name;
    Script script;
    std::vector<std::string> unreferenced;
};

void PrintTo(const UnreferencedCase& c, std::ostream* out) { *out << c.name; }

class UnreferencedTest : public ValidaterTest,
                         public ::testing::WithParamInterface<UnreferencedCase> {};

TEST_P(UnreferencedTest, ListsNodesNoEdgePointsToInVertexOrder) {
    record(GetParam().script);
    EXPECT_EQ(unreferenced(), GetParam().unreferenced);
}

INSTANTIATE_TEST_SUITE_P(
    Validater, UnreferencedTest,
    ::testing::Values(
        UnreferencedCase{"Empty", {}, {}},
        UnreferencedCase{"Chain", {{"A", {"B"}}, {"B", {"C"}}}, {"A"}},
        UnreferencedCase{"NoParentsAndNamedByNobody", {{"X", {}}}, {"X"}},
        UnreferencedCase{"SelfLoopIsReferenced", {{"X", {"X"}}, {"Y", {}}}, {"Y"}},
        UnreferencedCase{"TwoChildrenOneParent", {{"A", {"P"}}, {"B", {"P"}}}, {"A", "B"}},
        // Vertex order is first appearance: neither name nor address order
        // (the test nodes' addresses descend).
        UnreferencedCase{"OrderOfFirstAppearance", {{"Z", {}}, {"M", {}}, {"A", {}}},
                         {"Z", "M", "A"}},
        UnreferencedCase{"ParentRecordedBeforeItsChild", {{"P", {}}, {"C", {"P"}}}, {"C"}},
        UnreferencedCase{"ParallelEdges", {{"A", {"B", "B"}}}, {"A"}},
        UnreferencedCase{"CycleWithLeadIn", {{"R", {"A"}}, {"A", {"B"}}, {"B", {"A"}}}, {"R"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Reset ---------------------------------------------------------------------

TEST_F(ValidaterTest, ResetForgetsEverythingAndNumbersAfresh) {
    record({{"A", {"B"}}, {"B", {"A"}}});
    validater.reset();
    EXPECT_NO_THROW(validater.validate());
    EXPECT_THAT(unreferenced(), IsEmpty());

    // B now comes first; old vertex numbers would put A first.
    record({{"B", {}}, {"A", {}}});
    EXPECT_THAT(unreferenced(), ElementsAre("B", "A"));

    // The naming function is kept.
    record({{"B", {"B"}}});
    EXPECT_EQ(validationError(validater), cycleMessage({"job/B"}));
}

// --- Handles -------------------------------------------------------------------

TEST_F(ValidaterTest, CopiesShareOneGraph) {
    DependencyValidater copy(validater);
    record({{"A", {"B"}}});
    EXPECT_THAT(unreferenced(copy), ElementsAre("A"));

    copy.addDependencies(nodes("B"), {nodes("A")});
    EXPECT_EQ(validationError(validater), cycleMessage({"job/A", "job/B"}));

    copy.reset();
    EXPECT_NO_THROW(validater.validate());
    EXPECT_THAT(unreferenced(), IsEmpty());
}

TEST_F(ValidaterTest, SeparatelyBuiltValidatersShareNothing) {
    DependencyValidater other{nodes.nodeToInfo()};
    record({{"A", {"A"}}});
    other.addDependencies(nodes("B"), {});
    EXPECT_NO_THROW(other.validate());
    EXPECT_THAT(unreferenced(other), ElementsAre("B"));
    EXPECT_THAT(unreferenced(), IsEmpty());
    other.reset();
    EXPECT_EQ(validationError(validater), cycleMessage({"job/A"}));
}

// A naming function that holds a token, so a test can see when the state
// that owns the function is destroyed.
std::function<NodeInfo(const DependencyNode*)> tokenFunction(const NamedNodes& nodes,
                                                             const std::shared_ptr<int>& token) {
    return [&nodes, token](const DependencyNode* node) { return nodes.info(node); };
}

TEST_F(ValidaterTest, CopyAssignmentSharesTheSourceAndReleasesTheOldState) {
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    DependencyValidater target{tokenFunction(nodes, token)};
    token.reset();
    target.addDependencies(nodes("T"), {nodes("T")});

    record({{"A", {}}});
    target = validater;
    EXPECT_TRUE(watch.expired());
    EXPECT_THAT(unreferenced(target), ElementsAre("A"));
    target.addDependencies(nodes("B"), {});
    EXPECT_THAT(unreferenced(), ElementsAre("A", "B"));
}

TEST_F(ValidaterTest, SelfAssignmentKeepsTheGraph) {
    record({{"A", {"B"}}});
    DependencyValidater& self = validater;
    validater = self;
    EXPECT_THAT(unreferenced(), ElementsAre("A"));
    validater = std::move(self);
    EXPECT_THAT(unreferenced(), ElementsAre("A"));
    record({{"B", {"A"}}});
    EXPECT_EQ(validationError(validater), cycleMessage({"job/A", "job/B"}));
}

// After a move, the target owns the graph and the source is a new, empty
// validater with the same naming function.
void expectMovedFromIsNew(NamedNodes& nodes, DependencyValidater& source,
                          DependencyValidater& target) {
    EXPECT_THAT(namesOf(nodes, target.unreferencedNodes()), ElementsAre("A"));
    EXPECT_EQ(validationError(target), cycleMessage({"job/A", "job/B", "job/X"}));

    EXPECT_NO_THROW(source.validate());
    EXPECT_THAT(source.unreferencedNodes(), IsEmpty());
    source.addDependencies(nodes("C"), {nodes("C")});
    source.addDependencies(nodes("D"), {});
    EXPECT_THAT(namesOf(nodes, source.unreferencedNodes()), ElementsAre("D"));
    EXPECT_EQ(validationError(source), cycleMessage({"job/C"}));

    // The two no longer share anything.
    EXPECT_THAT(namesOf(nodes, target.unreferencedNodes()), ElementsAre("A"));
}

TEST_F(ValidaterTest, MoveConstructionLeavesTheSourceAsANewValidater) {
    record({{"A", {"B"}}, {"B", {"X"}}, {"X", {"B"}}});
    DependencyValidater target(std::move(validater));
    expectMovedFromIsNew(nodes, validater, target);
}

TEST_F(ValidaterTest, MoveAssignmentLeavesTheSourceAsANewValidater) {
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    DependencyValidater target{tokenFunction(nodes, token)};
    token.reset();
    target.addDependencies(nodes("T"), {});

    record({{"A", {"B"}}, {"B", {"X"}}, {"X", {"B"}}});
    target = std::move(validater);
    EXPECT_TRUE(watch.expired());
    expectMovedFromIsNew(nodes, validater, target);
}

}  // namespace
