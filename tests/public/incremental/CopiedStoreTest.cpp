// A copy of a manager shares its nodes but keeps a store of its own. When a
// reported node names the same parents as the list recorded by the other
// manager, the incremental refresh must still resolve them in its own store:
// a parent only the other manager stores is created here, asked for its
// parents, and held by this manager.
#include <support/TestHost.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testhost::RecordingEventLogger;
using testhost::TestSource;
using ::testing::ElementsAre;

struct CopiedStoreCase {
    const char* label;
    bool refreshCopyFirst;  // the copy holds its ranks before the report
};

class CopiedStoreTest : public ::testing::TestWithParam<CopiedStoreCase> {};

TEST_P(CopiedStoreTest, AReportedNodeResolvesItsParentsInItsOwnStore) {
    TestSource source;
    source.add("t", "child", {NodeInfo("t", "parent")});
    source.add("t", "parent");
    source.add("t", "other");
    RecordingEventLogger events;
    DependencyManager original;
    original.setLogger(&events);
    original.setIncrementalRefresh(true);
    original.registerObjectSource("t", source);
    original.notify(INodeListener::CreateNode, NodeInfo("t", "child"));
    original.notify(INodeListener::CreateNode, NodeInfo("t", "other"));

    DependencyManager copy(original);
    if (GetParam().refreshCopyFirst) {
        // Settles the copy on a list that names nothing yet.
        source.find("t", "child")->parents.clear();
        copy.refreshDependenciesAndUpdateNodes();
        source.find("t", "child")->parents = {NodeInfo("t", "parent")};
        copy.notify(INodeListener::ModifyNode, NodeInfo("t", "child"));
        copy.refreshDependenciesAndUpdateNodes();
    }

    // The original records child's list with its own t/parent.
    original.refreshDependenciesAndUpdateNodes();
    ASSERT_THAT(original.allNodes(), ElementsAre(NodeInfo("t", "child"), NodeInfo("t", "other"),
                                                 NodeInfo("t", "parent")));

    // The copy stores t/parent only when it looked it up itself.
    const bool copyHasParent = GetParam().refreshCopyFirst;
    const int parentAsked = source.find("t", "parent")->parentRequests;
    events.events.clear();
    copy.notify(INodeListener::ModifyNode, NodeInfo("t", "child"));
    copy.refreshDependenciesAndUpdateNodes();
    EXPECT_THAT(copy.allNodes(), ElementsAre(NodeInfo("t", "child"), NodeInfo("t", "other"),
                                             NodeInfo("t", "parent")));
    if (copyHasParent) {
        EXPECT_THAT(events.events, ElementsAre());
        EXPECT_EQ(source.find("t", "parent")->parentRequests, parentAsked);
    } else {
        EXPECT_THAT(events.events, ElementsAre("CREATE t/parent"));
        EXPECT_EQ(source.find("t", "parent")->parentRequests, parentAsked + 1);
    }
    // The copy's own t/parent is named by child.
    EXPECT_THAT(copy.unreferencedNodes(), ElementsAre(NodeInfo("t", "child"), NodeInfo("t", "other")));
    EXPECT_TRUE(copy.getInError().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, CopiedStoreTest,
                         ::testing::Values(CopiedStoreCase{"CopyNeverRefreshed", false},
                                           CopiedStoreCase{"CopySettledBefore", true}),
                         [](const ::testing::TestParamInfo<CopiedStoreCase>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace
