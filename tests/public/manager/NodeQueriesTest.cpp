// Node queries: allNodes and nodesOfType order by type, then name, byte by
// byte; nodesOfType adds no type; getInError and getBlockedByError follow a
// failing parent and its recovery; a removed node leaves every result at once.

#include <support/ManagerTestSupport.h>

#include <depgraph/depgraph.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace managertest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(NodeQueries, AManagerWithoutNodesAnswersEmptyEverywhere) {
    Host host;  // a source registered, no node
    // Going through a const reference shows that these queries need no write access to the
    // manager.
    const DependencyManager& manager = host.manager;

    EXPECT_THAT(manager.allNodes(), IsEmpty());
    EXPECT_THAT(manager.nodesOfType("job"), IsEmpty());
    EXPECT_THAT(manager.nodesOfType(""), IsEmpty());
    EXPECT_THAT(manager.getInError(), IsEmpty());
    EXPECT_THAT(manager.getBlockedByError(), IsEmpty());
    EXPECT_THAT(manager.getSuppressed(), IsEmpty());
    EXPECT_THAT(manager.getSuppressedByDependency(), IsEmpty());

    // Here not even a source is registered, so job is an unknown type; asking for its nodes gives
    // an empty list, not an error.
    const DependencyManager fresh;
    EXPECT_THAT(fresh.allNodes(), IsEmpty());
    EXPECT_THAT(fresh.nodesOfType("job"), IsEmpty());
    EXPECT_THAT(fresh.getInError(), IsEmpty());
    EXPECT_THAT(fresh.getBlockedByError(), IsEmpty());
}

// --- Order --------------------------------------------------------------------------

struct OrderCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> created;  // (type, name), in creation order
    // Expected results, written as type/name in the order in which they must come back.
    std::vector<std::string> all;
    std::string type;                  // for nodesOfType
    std::vector<std::string> ofType;
};

// Each row supplies a creation order and the expected lists, so a result in creation order fails
// wherever the two differ.
class NodeOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(NodeOrderTest, ResultsAreInTypeThenNameOrderWhateverTheCreationOrder) {
    const OrderCase& c = GetParam();
    // Declared before the manager that will use it, so it is destroyed later.
    TestNotFoundHandler accepting(true);  // nodes without objects, of any type
    DependencyManager manager;
    manager.addUpdateableNotFoundErrorHandler(accepting);
    for (const auto& [type, name] : c.created) {
        // With no source at all, each notify relies on the handler to accept a node without an
        // object. Otherwise the first one would throw.
        manager.notify(INodeListener::ModifyNode, NodeInfo(type, name));
    }

    EXPECT_EQ(names(manager.allNodes()), c.all);
    EXPECT_EQ(names(manager.nodesOfType(c.type)), c.ofType);
}

// Names are compared byte by byte, not by value: x10 comes before x9 because '1' is less than '9'
// at the second byte. Upper case B (0x42) precedes a (0x61). The byte 0xc3 follows z (0x7a)
// because bytes are compared as unsigned; as a signed char it would be negative and come first.
INSTANTIATE_TEST_SUITE_P(
    NodeQueries, NodeOrderTest,
    ::testing::Values(
        OrderCase{"TypeThenName", {{"b", "x"}, {"a", "y"}, {"a", "x"}},
                  {"a/x", "a/y", "b/x"}, "a", {"a/x", "a/y"}},
        OrderCase{"UpperCaseTypeFirst", {{"a", "n"}, {"B", "n"}}, {"B/n", "a/n"}, "B", {"B/n"}},
        OrderCase{"NamesByCharacterNotByNumber", {{"a", "x9"}, {"a", "x10"}},
                  {"a/x10", "a/x9"}, "a", {"a/x10", "a/x9"}},
        OrderCase{"PrefixFirst", {{"ab", "n"}, {"a", "yz"}, {"a", "y"}},
                  {"a/y", "a/yz", "ab/n"}, "ab", {"ab/n"}},
        OrderCase{"TypeIsMatchedExactly", {{"a", "n"}, {"ab", "n"}, {"A", "n"}},
                  {"A/n", "a/n", "ab/n"}, "a", {"a/n"}},
        OrderCase{"NonAsciiBytesLast", {{"a", "\xc3\xa9"}, {"a", "z"}},
                  {"a/z", "a/\xc3\xa9"}, "a", {"a/z", "a/\xc3\xa9"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NodeQueries, NodesOfAnUnknownTypeAreNoneAndTheTypeStaysUnknown) {
    Host host;
    host.create("job", "a");

    EXPECT_THAT(host.manager.nodesOfType("thatType"), IsEmpty());
    // A prefix of the existing type job must not match it.
    EXPECT_THAT(host.manager.nodesOfType("jo"), IsEmpty());

    // Has to follow the queries above: had nodesOfType added the type, this refresh would find it
    // known and throw nothing.
    EXPECT_EQ(runtimeErrorOf([&] { host.manager.refreshDependenciesAndUpdateNodes("thatType"); }),
              invalidType("thatType"));
    EXPECT_THAT(names(host.manager.allNodes()), ElementsAre("job/a"));
}

// --- Errors ----------------------------------------------------------------------------

class ErrorQueryTest : public ::testing::Test {
protected:
    // job/child depends on job/parent; job/other stands alone.
    ErrorQueryTest()
        : parent(host.create("job", "parent")),
          child(host.create("job", "child", {NodeInfo("job", "parent")})),
          other(host.create("job", "other")) {}

    // Must stay the first member. Members are initialised in the order of their declaration, and
    // the three references below are bound to what host.create returns.
    Host host;
    TestObject& parent;
    TestObject& child;
    TestObject& other;
};

TEST_F(ErrorQueryTest, AFailingParentIsInErrorAndItsChildBlocked) {
    parent.answer = UpdateStatus(UpdateStatus::Error, "parent failed");

    host.manager.refreshDependenciesAndUpdateNodes();

    EXPECT_THAT(names(host.manager.getInError()), ElementsAre("job/parent"));
    // A blocked node is not itself in error, so parent and child appear in one list each. The
    // child is never updated, while job/other, which has no failing parent, is.
    EXPECT_THAT(names(host.manager.getBlockedByError()), ElementsAre("job/child"));
    EXPECT_EQ(child.updates, 0);
    EXPECT_EQ(other.updates, 1);
}

TEST_F(ErrorQueryTest, BothListsEmptyAgainOnceTheParentRecovers) {
    parent.answer = UpdateStatus(UpdateStatus::Error, "parent failed");
    host.manager.refreshDependenciesAndUpdateNodes();

    parent.answer = UpdateStatus(UpdateStatus::Updated, "");
    // One refresh is enough and no modify is needed: the failed parent is still pending, and once
    // it succeeds the child is updated in the same pass. That is the child's first update, hence
    // the count of 1.
    host.manager.refreshDependenciesAndUpdateNodes();

    EXPECT_THAT(host.manager.getInError(), IsEmpty());
    EXPECT_THAT(host.manager.getBlockedByError(), IsEmpty());
    EXPECT_EQ(child.updates, 1);
}

TEST_F(ErrorQueryTest, ARemovedNodeLeavesEveryResultAtOnce) {
    parent.answer = UpdateStatus(UpdateStatus::Error, "parent failed");
    host.manager.refreshDependenciesAndUpdateNodes();
    host.manager.suppress(NodeInfo("job", "other"));
    ASSERT_THAT(names(host.manager.getSuppressed()), ElementsAre("job/other"));

    // No refresh follows the removals, so the queries must reflect the store as it is at that
    // moment.
    host.remove("job", "parent");
    EXPECT_THAT(names(host.manager.allNodes()), ElementsAre("job/child", "job/other"));
    EXPECT_THAT(names(host.manager.nodesOfType("job")), ElementsAre("job/child", "job/other"));
    EXPECT_THAT(host.manager.getInError(), IsEmpty());
    // Removing the failed parent does not release the child, which stays listed as blocked until
    // it is removed too.
    EXPECT_THAT(names(host.manager.getBlockedByError()), ElementsAre("job/child"));

    host.remove("job", "child");
    EXPECT_THAT(host.manager.getBlockedByError(), IsEmpty());

    host.remove("job", "other");
    EXPECT_THAT(host.manager.getSuppressed(), IsEmpty());
    EXPECT_THAT(host.manager.allNodes(), IsEmpty());
    EXPECT_THAT(host.manager.nodesOfType("job"), IsEmpty());
}

TEST_F(ErrorQueryTest, QueryResultsCarryNoPrimaryFlag) {
    // This key has a third argument, which the one used at creation lacked. It must still find the
    // stored job/other; a separate node would make the size below 4 instead of 3.
    host.manager.notify(INodeListener::CreateNode, NodeInfo("job", "other", false));

    const std::vector<NodeInfo> all = host.manager.allNodes();
    ASSERT_EQ(all.size(), 3u);
    for (const NodeInfo& info : all) {
        // Compared with a node built from type and name alone, so the test does not depend on what
        // the default of the flag is.
        EXPECT_EQ(info.isPrimary(), NodeInfo(info.type(), info.name()).isPrimary()) << info;
        EXPECT_FALSE(info.isImplementation()) << info;
    }
}

}  // namespace
