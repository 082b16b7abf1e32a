// getBlockingCauses: the failed ancestors that reach a node through nodes
// all blocked by error, and the suppressed ancestors that reach it through
// nodes all held back, each once, in type then name order, from the parent
// lists recorded at the last expansion and without calling the host; and
// getPending, the nodes still pending.

#include <support/RefreshTestSupport.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace {

using refresh_test::Host;
using refresh_test::names;
using refresh_test::TestObject;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

NodeInfo t(const char* name) { return NodeInfo("t", name); }

std::vector<std::string> causesOf(const DependencyManager& manager, const NodeInfo& node) {
    return names(manager.getBlockingCauses(node));
}

// A graph of type t ("child: parents"), brought up to date; then the nodes
// in `failing` answer Error, those in `suppressed` are suppressed, `reported`
// are reported and one more refresh runs (all, or a list). The causes of
// each queried node, and the blocked and held back nodes for a check of the
// setup.
struct CauseCase {
    const char* name;
    std::vector<const char*> graph;
    std::vector<const char*> failing;
    std::vector<const char*> suppressed;
    std::vector<const char*> reported;
    std::vector<const char*> list;  // empty: a pass over all
    std::vector<std::string> blocked;
    std::vector<std::string> heldBack;
    std::vector<std::pair<const char*, std::vector<std::string>>> causes;
};

void PrintTo(const CauseCase& c, std::ostream* out) { *out << c.name; }

class BlockingCausesTest : public ::testing::TestWithParam<CauseCase> {};

TEST_P(BlockingCausesTest, NameTheFailedAndSuppressedAncestorsOnBlockedPaths) {
    const CauseCase& c = GetParam();
    Host host({"t", "s"});
    std::vector<NodeInfo> all;
    for (const char* line : c.graph) {
        const std::string text = line;
        const std::size_t colon = text.find(':');
        std::vector<NodeInfo> parents;
        std::size_t at = colon + 1;
        while (at < text.size()) {
            const std::size_t end = std::min(text.find(' ', at + 1), text.size());
            const std::string word = text.substr(at + 1, end - at - 1);
            if (!word.empty()) {
                const std::size_t slash = word.find('/');
                parents.emplace_back(word.substr(0, slash), word.substr(slash + 1));
                if (host.source.find(parents.back().type(), parents.back().name()) == nullptr) {
                    host.add(parents.back().type(), parents.back().name());
                }
            }
            at = end;
        }
        const std::string child = text.substr(0, colon);
        const std::size_t slash = child.find('/');
        host.add(child.substr(0, slash), child.substr(slash + 1), parents);
        all.emplace_back(child.substr(0, slash), child.substr(slash + 1));
    }
    for (const NodeInfo& node : all) {
        host.modify(node);
    }
    host.manager.refreshDependenciesAndUpdateNodes();
    ASSERT_THAT(host.manager.getPending(), IsEmpty());

    const auto nodeOf = [](const std::string& label) {
        const std::size_t slash = label.find('/');
        return NodeInfo(label.substr(0, slash), label.substr(slash + 1));
    };
    for (const char* label : c.failing) {
        const NodeInfo node = nodeOf(label);
        host.object(node.type(), node.name()).answer = UpdateStatus(4, "broken");
    }
    for (const char* label : c.suppressed) {
        host.manager.suppress(nodeOf(label));
    }
    for (const char* label : c.reported) {
        host.modify(nodeOf(label));
    }
    if (c.list.empty()) {
        host.manager.refreshDependenciesAndUpdateNodes();
    } else {
        std::vector<NodeInfo> list;
        for (const char* label : c.list) {
            list.push_back(nodeOf(label));
        }
        host.manager.refreshDependenciesAndUpdateNodes(list);
    }
    ASSERT_EQ(names(host.manager.getBlockedByError()), c.blocked);
    ASSERT_EQ(names(host.manager.getSuppressedByDependency()), c.heldBack);

    std::vector<int> requests;
    for (const NodeInfo& node : host.manager.allNodes()) {
        requests.push_back(host.object(node.type(), node.name()).parentRequests);
    }
    for (const auto& [node, expected] : c.causes) {
        EXPECT_EQ(causesOf(host.manager, nodeOf(node)), expected) << "causes of " << node;
    }
    std::vector<int> after;
    for (const NodeInfo& node : host.manager.allNodes()) {
        after.push_back(host.object(node.type(), node.name()).parentRequests);
    }
    EXPECT_EQ(after, requests) << "the query asks no object for its parents";
}

const CauseCase kCauses[] = {
    {"AChainOfBlockedNodesLeadsToTheFailure",
     {"t/b: t/a", "t/c: t/b"},
     {"t/a"}, {}, {"t/a"}, {},
     {"t/b", "t/c"}, {},
     {{"t/c", {"t/a"}}, {"t/b", {"t/a"}}, {"t/a", {}}}},
    {"ADiamondNamesTheFailureOnce",
     {"t/b: t/a", "t/c: t/a", "t/d: t/b t/c"},
     {"t/a"}, {}, {"t/a"}, {},
     {"t/b", "t/c", "t/d"}, {},
     {{"t/d", {"t/a"}}, {"t/b", {"t/a"}}}},
    {"CausesComeInTypeThenNameOrder",
     {"t/c: t/z s/y t/a t/m"},
     {"t/z", "s/y", "t/a"}, {}, {"t/z", "s/y", "t/a", "t/m"}, {},
     {"t/c"}, {},
     {{"t/c", {"s/y", "t/a", "t/z"}}}},
    {"SuppressedSourcesThroughHeldBackNodes",
     {"t/b: t/a", "t/c: t/b", "t/d: t/c t/x"},
     {}, {"t/a", "t/x"}, {"t/a", "t/x"}, {},
     {}, {"t/b", "t/c", "t/d"},
     {{"t/d", {"t/a", "t/x"}}, {"t/b", {"t/a"}}, {"t/a", {}}}},
    // d is blocked by f and held back by m; e, in error above m, reaches d
    // only through m, which is neither blocked nor held back.
    {"AWalkStopsAtANodeInAnotherState",
     {"t/m: t/e", "t/d: t/m t/f"},
     {"t/e", "t/f"}, {"t/m"}, {"t/e", "t/f"}, {},
     {"t/d"}, {"t/d"},
     {{"t/d", {"t/f", "t/m"}}, {"t/m", {}}}},
    // b is pending under its failed parent, but its update has not run.
    {"ANodeNotBlockedYetHasNone",
     {"t/b: t/a"},
     {"t/a"}, {}, {"t/a"}, {"t/a"},
     {}, {},
     {{"t/b", {}}, {"t/a", {}}}},
    {"AnUpToDateNodeHasNone",
     {"t/b: t/a", "t/c: t/b", "t/y: t/x"},
     {"t/a"}, {}, {"t/a"}, {},
     {"t/b", "t/c"}, {},
     {{"t/y", {}}, {"t/x", {}}, {"t/missing", {}}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, BlockingCausesTest, ::testing::ValuesIn(kCauses),
                         [](const auto& info) { return std::string(info.param.name); });

// b fails on its own, then a fails too: b, in error and now blocked, is a
// cause of c and leads on to a.
TEST(BlockingCauses, AFailedNodeThatIsBlockedSinceLeadsOn) {
    Host host;
    TestObject& a = host.add("t", "a");
    TestObject& b = host.add("t", "b", {t("a")});
    host.add("t", "c", {t("b")});
    host.modify(t("c"));
    host.manager.refreshDependenciesAndUpdateNodes();

    b.answer = UpdateStatus(4, "broken");
    host.modify(t("b"));
    host.manager.refreshDependenciesAndUpdateNodes();
    ASSERT_THAT(causesOf(host.manager, t("c")), ElementsAre("t/b"));
    EXPECT_THAT(causesOf(host.manager, t("b")), IsEmpty()) << "in error, not blocked";

    a.answer = UpdateStatus(4, "broken");
    host.modify(t("a"));
    host.manager.refreshDependenciesAndUpdateNodes();
    ASSERT_THAT(names(host.manager.getInError()), ElementsAre("t/a", "t/b"));
    ASSERT_THAT(names(host.manager.getBlockedByError()), ElementsAre("t/b", "t/c"));
    EXPECT_THAT(causesOf(host.manager, t("c")), ElementsAre("t/a", "t/b"));
    EXPECT_THAT(causesOf(host.manager, t("b")), ElementsAre("t/a"));
}

// b, blocked by a, is then suppressed, and so is its parent s: d is held
// back by b alone. The walk for suppressed causes goes through held back
// nodes only, not through b, which is still marked blocked.
TEST(BlockingCauses, EachWalkGoesThroughNodesInItsOwnStateOnly) {
    Host host;
    TestObject& a = host.add("t", "a");
    host.add("t", "s");
    host.add("t", "b", {t("a"), t("s")});
    host.add("t", "d", {t("b")});
    host.modify(t("d"));
    host.manager.refreshDependenciesAndUpdateNodes();
    a.answer = UpdateStatus(4, "broken");
    host.modify(t("a"));
    host.manager.refreshDependenciesAndUpdateNodes();
    ASSERT_THAT(causesOf(host.manager, t("d")), ElementsAre("t/a"));

    host.manager.suppress(t("b"));
    host.manager.suppress(t("s"));
    host.manager.refreshDependenciesAndUpdateNodes();
    ASSERT_THAT(names(host.manager.getBlockedByError()), ElementsAre("t/b"));
    ASSERT_THAT(names(host.manager.getSuppressedByDependency()), ElementsAre("t/d"));
    EXPECT_THAT(causesOf(host.manager, t("d")), ElementsAre("t/b"));
    EXPECT_THAT(causesOf(host.manager, t("b")), ElementsAre("t/a"));
}

// The lists recorded at the last expansion, not what the objects would
// answer now; a cause removed since is no longer named.
TEST(BlockingCauses, FollowTheRecordedParentListsOfStoredNodes) {
    Host host;
    host.add("t", "a").answer = UpdateStatus(4, "broken");
    host.add("t", "x");
    TestObject& b = host.add("t", "b", {t("a")});
    host.modify(t("b"));
    host.manager.refreshDependenciesAndUpdateNodes();
    ASSERT_THAT(causesOf(host.manager, t("b")), ElementsAre("t/a"));

    b.parents = {t("x")};
    EXPECT_THAT(causesOf(host.manager, t("b")), ElementsAre("t/a")) << "not refreshed yet";
    host.manager.refreshDependencies();
    EXPECT_THAT(causesOf(host.manager, t("b")), IsEmpty())
        << "still blocked, but its recorded parent x is not in error";
    ASSERT_THAT(names(host.manager.getBlockedByError()), ElementsAre("t/b"));

    b.parents = {t("a")};
    host.manager.refreshDependencies();
    ASSERT_THAT(causesOf(host.manager, t("b")), ElementsAre("t/a"));
    host.manager.notify(INodeListener::DeleteNode, t("a"));
    EXPECT_THAT(causesOf(host.manager, t("b")), IsEmpty());
}

// A chain as deep as the stack would not hold if the walk recursed.
TEST(BlockingCauses, ADeepChainIsWalkedWithoutRecursion) {
    constexpr std::size_t kLength = 200000;
    refresh_test::ChainSource chain("t", kLength);
    DependencyManager manager;
    manager.registerObjectSource("t", chain);
    chain.failAt(kLength - 1);
    manager.notify(INodeListener::ModifyNode, NodeInfo("t", "n0"));
    manager.refreshDependenciesAndUpdateNodes();
    ASSERT_EQ(manager.getBlockedByError().size(), kLength - 1);
    EXPECT_THAT(manager.getBlockingCauses(NodeInfo("t", "n0")),
                ElementsAre(NodeInfo("t", refresh_test::ChainSource::name(kLength - 1))));
}

// getPending: pending nodes in type then name order, whatever made them so.
TEST(Pending, ListsThePendingNodesInTypeThenNameOrder) {
    Host host({"t", "s"});
    host.add("t", "b");
    host.add("t", "a", {t("b")});
    host.add("s", "z", {t("a")});
    EXPECT_THAT(host.manager.getPending(), IsEmpty());
    host.modify(NodeInfo("s", "z"));
    EXPECT_THAT(names(host.manager.getPending()), ElementsAre("s/z")) << "reported";
    host.manager.refreshDependencies();
    EXPECT_THAT(names(host.manager.getPending()), ElementsAre("s/z", "t/a", "t/b"));

    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_THAT(host.manager.getPending(), IsEmpty());

    host.object("t", "a").answer = UpdateStatus(4, "broken");
    host.manager.suppress(t("b"));
    host.modify(t("b"));
    host.modify(t("a"));
    host.manager.refreshDependenciesAndUpdateNodes("s");
    EXPECT_THAT(names(host.manager.getPending()), ElementsAre("s/z", "t/a", "t/b"))
        << "suppressed, held back";
    host.manager.unsuppress(t("b"));
    host.manager.refreshDependenciesAndUpdateNodes("s");
    EXPECT_THAT(names(host.manager.getPending()), ElementsAre("s/z", "t/a")) << "failed, blocked";
}

}  // namespace
