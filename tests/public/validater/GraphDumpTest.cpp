// The graph dump that DependencyValidater::unreferencedNodes() appends to the
// file named by ZEB_DEPMGR_DAG_DUMPFILE: exact bytes, appending, when nothing
// is written, and which file a validater and its copies write to.

#include <depgraph/validater/DependencyValidater.h>

#include <support/ValidaterTestSupport.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using validater_test::dumpRecord;
using validater_test::kDumpVariable;
using validater_test::NamedNodes;
using validater_test::namesOf;
using validater_test::readFile;
using validater_test::Script;
using validater_test::ScopedEnv;
using validater_test::TempDir;
using validater_test::writeFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks the dump by its side effects: each test records a small graph, calls unreferencedNodes()
// and compares the whole dump file with the expected bytes. The fixture points the variable at a
// file in its own temporary directory before a test body runs, so a test wanting another target
// must change the variable before the first query on that graph state. Later changes have no
// effect on that state, even after reset() or through a copy. Expected text is either spelled out
// in full or built by dumpRecord from the vertex lines alone.
class ValidaterGraphDumpTest : public ::testing::Test {
protected:
    // The variable names dumpFile; a validater made afterwards writes there.
    TempDir dir;
    // Members are initialised in declaration order: dumpFile needs dir, and env needs dumpFile, so
    // the three must stay in this order.
    std::filesystem::path dumpFile = dir / "graph.dump";
    ScopedEnv env{kDumpVariable, dumpFile.string()};
    NamedNodes nodes;

    DependencyValidater makeValidater() { return DependencyValidater(nodes.nodeToInfo()); }
    // Not a pure read: while the variable names a usable file, every call also appends a record.
    std::vector<std::string> query(const DependencyValidater& validater) {
        return namesOf(nodes, validater.unreferencedNodes());
    }
};

TEST_F(ValidaterGraphDumpTest, RecordOfAGraphIsExact) {
    DependencyValidater validater = makeValidater();
    // B is given only as a dependency, yet gets a vertex and a line of its own. A alone is
    // unreferenced, since A names B and C, and C names B again.
    validater_test::record(validater, nodes, {{"A", {"B", "C"}}, {"C", {"B"}}});
    EXPECT_THAT(query(validater), ElementsAre("A"));
    // Spelled out instead of using dumpRecord, so this test does not depend on that helper. A
    // vertex without dependencies ends at its colon, with no trailing space.
    EXPECT_EQ(readFile(dumpFile),
              "++++++++++++++++\n"
              "In DependencyValidater::unreferencedNodes\n"
              "++++++++++++++++\n"
              "\n"
              "job/A: job/B job/C\n"
              "job/B:\n"
              "job/C: job/B\n"
              "----------------\n");
}

TEST_F(ValidaterGraphDumpTest, RecordOfAnEmptyGraphIsHeaderEmptyLineAndFooter) {
    DependencyValidater validater = makeValidater();
    EXPECT_THAT(query(validater), IsEmpty());
    EXPECT_EQ(readFile(dumpFile),
              "++++++++++++++++\n"
              "In DependencyValidater::unreferencedNodes\n"
              "++++++++++++++++\n"
              "\n"
              "----------------\n");
}

TEST_F(ValidaterGraphDumpTest, ParallelEdgesAndSelfLoopsAreListedAsRecorded) {
    DependencyValidater validater = makeValidater();
    // The second entry for A adds to its list instead of replacing it: B S, then B, gives B S B.
    validater_test::record(validater, nodes, {{"A", {"B", "S"}}, {"S", {"S"}}, {"A", {"B"}}});
    validater.unreferencedNodes();
    EXPECT_EQ(readFile(dumpFile),
              dumpRecord({"job/A: job/B job/S job/B", "job/B:", "job/S: job/S"}));
}

TEST_F(ValidaterGraphDumpTest, EachQueryAppendsOneRecordAndKeepsEarlierContent) {
    // Content put there first would vanish if the dump truncated the file on opening.
    writeFile(dumpFile, "earlier content\n");
    DependencyValidater validater = makeValidater();
    validater_test::record(validater, nodes, {{"A", {"B"}}});
    validater.unreferencedNodes();
    validater.unreferencedNodes();
    const std::string record = dumpRecord({"job/A: job/B", "job/B:"});
    EXPECT_EQ(readFile(dumpFile), "earlier content\n" + record + record);

    validater.addDependencies(nodes("B"), {});
    // Drops vertices as well as edges, so the next record has no vertex lines.
    validater.reset();
    validater.unreferencedNodes();
    EXPECT_EQ(readFile(dumpFile), "earlier content\n" + record + record + dumpRecord({}));
}

TEST_F(ValidaterGraphDumpTest, OnlyQueriesWrite) {
    DependencyValidater validater = makeValidater();
    // A and B depend on each other, so the first validate() throws. After the reset the graph is
    // empty and the second one passes, which covers both outcomes.
    validater_test::record(validater, nodes, {{"A", {"B"}}, {"B", {"A"}}});
    EXPECT_THROW(validater.validate(), std::runtime_error);
    validater.reset();
    validater.validate();
    EXPECT_FALSE(std::filesystem::exists(dumpFile));
}

TEST_F(ValidaterGraphDumpTest, NothingIsWrittenWhenTheVariableIsNotSet) {
    env.set(std::nullopt);
    DependencyValidater validater = makeValidater();
    validater_test::record(validater, nodes, {{"A", {"B"}}});
    for (int i = 0; i < 3; ++i) {
        EXPECT_THAT(query(validater), ElementsAre("A"));
    }
    // Looks at the whole directory, so a file under any other name would be caught too.
    EXPECT_TRUE(dir.empty());
}

TEST_F(ValidaterGraphDumpTest, UnusablePathsLoseTheRecordSilently) {
    const std::vector<std::pair<const char*, std::string>> paths = {
        {"missing directory", (dir / "missing" / "graph.dump").string()},
        {"empty value", ""},
        {"a directory", dir.path().string()},
    };
    for (const auto& [what, path] : paths) {
        SCOPED_TRACE(what);
        env.set(path);
        // Needs to be new for each path: a validater that has already queried would keep the path
        // it read first.
        DependencyValidater validater = makeValidater();
        validater_test::record(validater, nodes, {{"A", {"B"}}});
        EXPECT_THAT(query(validater), ElementsAre("A"));
        // Also shows that the missing parent directory is not created.
        EXPECT_TRUE(dir.empty());
    }
}

TEST_F(ValidaterGraphDumpTest, NamingFailureStillClosesTheRecordThenPassesOut) {
    DependencyValidater validater([this](const DependencyNode* node) {
        if (nodes.nameOf(node) == "B") {
            throw std::logic_error("cannot name B");
        }
        return nodes.info(node);
    });
    // The order matters: C is named before B throws, so the record stops after "job/A: job/C ".
    // With B first it would stop after "job/A: ".
    validater_test::record(validater, nodes, {{"A", {"C", "B"}}});
    EXPECT_THROW(validater.unreferencedNodes(), std::logic_error);
    // The footer follows the point where naming failed: the separator before
    // B was already written.
    EXPECT_EQ(readFile(dumpFile), dumpRecord({"job/A: job/C "}));

    // The file was closed: the next record starts at its end.
    validater.reset();
    // No vertices are left after the reset, so the naming function is not called and cannot throw
    // again.
    validater.unreferencedNodes();
    EXPECT_EQ(readFile(dumpFile), dumpRecord({"job/A: job/C "}) + dumpRecord({}));
}

TEST_F(ValidaterGraphDumpTest, EmptyNamingFunctionFailsOnTheFirstVertex) {
    DependencyValidater validater{std::function<NodeInfo(const DependencyNode*)>()};
    // One vertex is needed for the failure: an empty std::function throws only when called, and an
    // empty graph has nothing to name.
    validater.addDependencies(nodes("A"), {});
    EXPECT_THROW(validater.unreferencedNodes(), std::bad_function_call);
    // The first vertex line was begun, but nothing could be named.
    EXPECT_EQ(readFile(dumpFile), dumpRecord({""}));
}

TEST_F(ValidaterGraphDumpTest, VariableIsReadAtTheFirstRecordNotAtConstruction) {
    env.set(std::nullopt);
    DependencyValidater validater = makeValidater();
    env.set(dumpFile.string());
    validater.unreferencedNodes();
    EXPECT_EQ(readFile(dumpFile), dumpRecord({}));
}

// The variable is read once per graph state: later changes are not seen, by
// the validater, after its reset, or by its copies. A moved-from validater is
// a new state and reads the variable again.
TEST_F(ValidaterGraphDumpTest, VariableIsReadOncePerSharedState) {
    const std::filesystem::path second = dir / "second.dump";
    DependencyValidater validater = makeValidater();
    validater.addDependencies(nodes("A"), {});
    validater.unreferencedNodes();

    env.set(second.string());
    validater.unreferencedNodes();
    validater.reset();
    validater.unreferencedNodes();
    DependencyValidater copy(validater);
    copy.addDependencies(nodes("B"), {});
    copy.unreferencedNodes();
    // In order: A, A again after the variable changed, the empty graph after reset, then B added
    // through the copy.
    const std::string firstRecords = dumpRecord({"job/A:"}) + dumpRecord({"job/A:"}) +
                                     dumpRecord({}) + dumpRecord({"job/B:"});
    EXPECT_EQ(readFile(dumpFile), firstRecords);
    EXPECT_FALSE(std::filesystem::exists(second));

    DependencyValidater target(std::move(copy));
    // Deliberate use after the move: copy now has an empty graph of its own and reads the variable
    // afresh, so its record goes to second. target took over the old state, with both B and the
    // first path.
    copy.unreferencedNodes();
    target.unreferencedNodes();
    EXPECT_EQ(readFile(second), dumpRecord({}));
    EXPECT_EQ(readFile(dumpFile), firstRecords + dumpRecord({"job/B:"}));
}

TEST_F(ValidaterGraphDumpTest, CopiesWriteToTheSameFile) {
    DependencyValidater validater = makeValidater();
    // Made while the graph is still empty, yet its query below finds A and B: copies share one
    // graph, so edges recorded through either show in both.
    DependencyValidater copy(validater);
    validater_test::record(validater, nodes, {{"A", {"B"}}});
    EXPECT_THAT(query(copy), ElementsAre("A"));
    EXPECT_THAT(query(validater), ElementsAre("A"));
    const std::string record = dumpRecord({"job/A: job/B", "job/B:"});
    EXPECT_EQ(readFile(dumpFile), record + record);
}

}  // namespace
