// How a manager and its copies name nodes in the graph bookkeeping they
// share (cycle listings and dump records): a node that any of them still
// holds is named by its type and name, whichever of them created it; a node
// none of them holds any longer is named "/" (a default NodeInfo).

#include <support/ManagerTestSupport.h>
#include <support/ValidaterTestSupport.h>

#include <depgraph/depgraph.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using managertest::runtimeErrorOf;
using managertest::TestNotFoundHandler;
using managertest::TestSource;
using validater_test::dumpRecord;
using validater_test::kDumpVariable;
using validater_test::readFile;
using validater_test::ScopedEnv;
using validater_test::TempDir;
using ::testing::HasSubstr;

// An original manager holding job/a -> job/b, refreshed once, and a dump file
// that every query of the original or its copies appends to.
class CopyNamingTest : public ::testing::Test {
protected:
    CopyNamingTest() {
        source.add("job", "a", {NodeInfo("job", "b")});
        source.add("job", "b");
        original = std::make_unique<DependencyManager>();
        original->registerObjectSource("job", source);
        original->notify(INodeListener::ModifyNode, NodeInfo("job", "a"));
        original->refreshDependencies();
    }

    // The last record in the dump file.
    std::string lastRecord() const {
        const std::string text = readFile(dumpFile);
        const auto start = text.rfind("++++++++++++++++\nIn ");
        return start == std::string::npos ? std::string() : text.substr(start);
    }

    TempDir dir;
    std::filesystem::path dumpFile = dir / "graph.dump";
    ScopedEnv env{kDumpVariable, dumpFile.string()};
    TestSource source;
    std::unique_ptr<DependencyManager> original;
};

TEST_F(CopyNamingTest, CycleListingNamesTheNodesACopyCreated) {
    DependencyManager copy(*original);
    source.add("job", "x", {NodeInfo("job", "y")});
    source.add("job", "y", {NodeInfo("job", "x")});
    copy.notify(INodeListener::ModifyNode, NodeInfo("job", "x"));

    const std::string message = runtimeErrorOf([&] { copy.refreshDependencies(); });

    EXPECT_THAT(message, HasSubstr("The following nodes form a dependency cycle:\njob/x\njob/y\n"));
    EXPECT_THAT(message, ::testing::Not(HasSubstr("\n/\n")));
}

TEST_F(CopyNamingTest, ANodeIsNotNamedAfterANodeThatWasOnceReplacedWhereItLies) {
    // The original replaces a node without an object again and again, so
    // that many replaced nodes are released; the nodes the copy creates
    // afterwards must still be named by their own names, whatever memory
    // they take.
    TestNotFoundHandler accepting(true);
    original->addUpdateableNotFoundErrorHandler(accepting);
    DependencyManager copy(*original);
    for (int i = 0; i < 16; ++i) {
        original->notify(INodeListener::ModifyNode, NodeInfo("job", "ghost"));
    }
    source.add("job", "x", {NodeInfo("job", "y")});
    source.add("job", "y", {NodeInfo("job", "x")});
    copy.notify(INodeListener::ModifyNode, NodeInfo("job", "x"));

    const std::string message = runtimeErrorOf([&] { copy.refreshDependencies(); });

    EXPECT_THAT(message, HasSubstr("The following nodes form a dependency cycle:\njob/x\njob/y\n"));
    EXPECT_THAT(message, ::testing::Not(HasSubstr("ghost")));
}

TEST_F(CopyNamingTest, DumpNamesEveryNodeSomeSharingManagerHolds) {
    DependencyManager copy(*original);
    source.add("job", "c", {NodeInfo("job", "b")});
    copy.notify(INodeListener::ModifyNode, NodeInfo("job", "c"));
    // job/a is now held by the original only.
    copy.notify(INodeListener::DeleteNode, NodeInfo("job", "a"));
    copy.refreshDependencies();

    copy.unreferencedNodes();
    EXPECT_EQ(lastRecord(), dumpRecord({"job/b:", "job/c: job/b"}));

    original->refreshDependencies();  // records job/a -> job/b again
    copy.unreferencedNodes();
    EXPECT_EQ(lastRecord(), dumpRecord({"job/a: job/b", "job/b:"}));
}

TEST_F(CopyNamingTest, NodeNoSharingManagerHoldsIsNamedByDefault) {
    DependencyManager copy(*original);
    copy.refreshDependencies();
    original->notify(INodeListener::DeleteNode, NodeInfo("job", "a"));
    original->unreferencedNodes();
    EXPECT_EQ(lastRecord(), dumpRecord({"job/a: job/b", "job/b:"}))
        << "the copy still holds job/a";

    copy.notify(INodeListener::DeleteNode, NodeInfo("job", "a"));
    copy.unreferencedNodes();
    EXPECT_EQ(lastRecord(), dumpRecord({"/: job/b", "job/b:"}));
}

TEST_F(CopyNamingTest, DestroyedManagersStopNamingTheirNodesMovedOnesDoNot) {
    DependencyManager copy(*original);
    DependencyManager moved(std::move(copy));
    source.add("job", "c", {NodeInfo("job", "a")});
    moved.notify(INodeListener::ModifyNode, NodeInfo("job", "c"));
    moved.refreshDependencies();
    original->unreferencedNodes();
    EXPECT_EQ(lastRecord(), dumpRecord({"job/a: job/b", "job/b:", "job/c: job/a"}))
        << "the moved copy keeps naming the node it created";

    // Held by the original only; destroying it leaves no one to name it.
    source.add("job", "d", {NodeInfo("job", "b")});
    original->notify(INodeListener::ModifyNode, NodeInfo("job", "d"));
    original->refreshDependencies();
    original.reset();
    moved.unreferencedNodes();
    EXPECT_EQ(lastRecord(), dumpRecord({"job/a: job/b", "job/b:", "/: job/b"}));
}

}  // namespace
