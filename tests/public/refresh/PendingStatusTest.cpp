// Pending status as a host sees it: which nodes a pass updates after a
// change, how parents are fetched and filtered, and how often the objects
// are asked for them.

#include <support/RefreshTestSupport.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using refresh_test::FunctionPruner;
using refresh_test::FunctionReporter;
using refresh_test::Host;
using refresh_test::infos;
using refresh_test::LogCapture;
using refresh_test::names;
using refresh_test::TestObject;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A chain grandparent <- parent <- child, and an unrelated node. All are
// updated once; then one node is reported modified during the next refresh.
struct ModifiedCase {
    const char* modified;               // "" for none
    std::vector<std::string> updated;   // second pass, in update order
};

class PendingPropagationTest : public ::testing::TestWithParam<ModifiedCase> {};

TEST_P(PendingPropagationTest, ModifiedNodeAndItsDescendantsAreUpdatedAgain) {
    Host host;
    host.add("t", "grandparent");
    host.add("t", "parent", infos("t", {"grandparent"}));
    host.add("t", "child", infos("t", {"parent"}));
    host.add("t", "unrelated");
    host.modify("t", "child");
    host.modify("t", "unrelated");
    host.manager.refreshDependenciesAndUpdateNodes();
    ASSERT_THAT(host.order, ElementsAre("t/grandparent", "t/parent", "t/child", "t/unrelated"));

    const std::string modified = GetParam().modified;
    FunctionReporter reporter([&] {
        if (!modified.empty()) {
            host.modify("t", modified);
        }
    });
    host.manager.registerChangeReporter(reporter);
    host.order.clear();
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_THAT(host.order, ElementsAreArray(GetParam().updated));

    // Nothing stays pending: a third refresh updates nothing.
    reporter.report = nullptr;
    host.order.clear();
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_THAT(host.order, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Pending, PendingPropagationTest,
    ::testing::Values(ModifiedCase{"", {}},
                      ModifiedCase{"grandparent", {"t/grandparent", "t/parent", "t/child"}},
                      ModifiedCase{"parent", {"t/parent", "t/child"}},
                      ModifiedCase{"child", {"t/child"}},
                      ModifiedCase{"unrelated", {"t/unrelated"}}),
    [](const auto& info) {
        return std::string(*info.param.modified ? info.param.modified : "none");
    });

// A node sorting before its ancestors is not reached by the pass first; it
// is pending all the same and its update pulls the changed ancestors first.
TEST(PendingStatusTest, PendingAncestorIsSeenWhateverTheNameOrder) {
    Host host({"a", "z"});
    host.add("a", "leaf", {NodeInfo("z", "middle")});
    host.add("z", "middle", {NodeInfo("z", "root")});
    host.add("z", "root");
    host.modify("a", "leaf");
    host.manager.refreshDependenciesAndUpdateNodes();
    host.order.clear();

    host.modify("z", "root");
    host.manager.refreshDependenciesAndUpdateNodes("a");
    EXPECT_THAT(host.order, ElementsAre("z/root", "z/middle", "a/leaf"));
}

TEST(PendingStatusTest, PendingNodeStaysPendingThroughRefreshesWithoutUpdate) {
    Host host;
    host.add("t", "parent");
    host.add("t", "child", infos("t", {"parent"}));
    host.modify("t", "child");

    host.manager.refreshDependencies();
    host.manager.refreshDependencies();
    host.manager.refreshDependenciesAndUpdateNodes(std::vector<NodeInfo>{});
    EXPECT_THAT(host.order, IsEmpty());

    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_THAT(host.order, ElementsAre("t/parent", "t/child"));
}

// Implementation nodes named as parents never enter the graph; the other
// parents keep their order and repeats.
TEST(PendingStatusTest, ImplementationParentsAreDropped) {
    Host host;
    TestObject& x = host.add("t", "x");
    x.parents = {NodeInfo("t", "A"), NodeInfo("t", "I", true, true), NodeInfo("t", "B"),
                 NodeInfo("t", "A")};
    host.add("t", "A");
    host.add("t", "B");
    host.add("t", "I");
    host.modify("t", "x");

    LogCapture log;
    host.manager.refreshDependenciesAndUpdateNodes();

    EXPECT_THAT(names(host.manager.allNodes()), ElementsAre("t/A", "t/B", "t/x"));
    EXPECT_THAT(host.eventsOf("CREATE"), ElementsAre("t/x", "t/A", "t/B"));
    EXPECT_THAT(host.source.asked, ::testing::Not(::testing::Contains("t/I")));
    EXPECT_EQ(host.updates("t", "I"), 0);
    EXPECT_THAT(host.order, ElementsAre("t/A", "t/B", "t/x"));
    EXPECT_THAT(names(host.manager.unreferencedNodes()), ElementsAre("t/x"));

    std::ostringstream object;
    object << x;
    EXPECT_THAT(log.text(), HasSubstr(object.str() + ", found 4 parents\n"));
    EXPECT_THAT(log.text(), HasSubstr("They are: [t/A, t/I, t/B, t/A]\n"));
    EXPECT_THAT(log.text(), HasSubstr(object.str() + ", finally have 3 parents\n"));
    EXPECT_THAT(log.text(), HasSubstr("They are are: [t/A, t/B, t/A]\n"));
}

// Several nodes share ancestors; the refresh, the pending statuses and the
// update pass together ask each object for its parents once.
TEST(PendingStatusTest, EachObjectIsAskedForItsParentsOncePerRefresh) {
    Host host;
    std::map<std::string, TestObject*> objects;
    objects["root"] = &host.add("t", "root");
    objects["left"] = &host.add("t", "left", infos("t", {"root"}));
    objects["right"] = &host.add("t", "right", infos("t", {"root", "root"}));
    objects["bottom"] = &host.add("t", "bottom", infos("t", {"left", "right", "root"}));
    objects["other"] = &host.add("t", "other", infos("t", {"bottom", "left"}));
    for (const char* name : {"bottom", "other", "left"}) {
        host.modify("t", name);
    }

    host.manager.refreshDependencies();
    for (const auto& [name, object] : objects) {
        EXPECT_EQ(object->parentRequests, 1) << name;
    }
    host.manager.refreshDependenciesAndUpdateNodes();
    for (const auto& [name, object] : objects) {
        EXPECT_EQ(object->parentRequests, 2) << name;
        EXPECT_EQ(object->updates, 1) << name;
    }
    host.manager.refreshDependenciesAndUpdateNodes(infos("t", {"other", "bottom"}));
    for (const auto& [name, object] : objects) {
        EXPECT_EQ(object->parentRequests, 3) << name;
    }
}

// Parents are fetched afresh by every refresh: a changed answer takes effect
// in the next refresh, a new parent is created and updated first.
TEST(PendingStatusTest, ChangedParentsTakeEffectInTheNextRefresh) {
    Host host;
    TestObject& child = host.add("t", "child", infos("t", {"old"}));
    host.add("t", "old");
    host.add("t", "new");
    host.modify("t", "child");
    host.manager.refreshDependenciesAndUpdateNodes();
    ASSERT_THAT(host.order, ElementsAre("t/old", "t/child"));

    child.parents = infos("t", {"new"});
    host.modify("t", "child");
    host.order.clear();
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_THAT(host.order, ElementsAre("t/new", "t/child"));
    EXPECT_THAT(host.eventsOf("CREATE"), ElementsAre("t/child", "t/old", "t/new"));
    // old is still stored but nobody names it any more.
    EXPECT_THAT(names(host.manager.unreferencedNodes()), ElementsAre("t/child", "t/old"));
}

// A throwing getParentInfos ends the refresh unchanged; the object is asked
// again by the next one.
TEST(PendingStatusTest, ThrowingParentRequestIsAskedAgainNextRefresh) {
    Host host;
    TestObject& child = host.add("t", "child", infos("t", {"parent"}));
    host.add("t", "parent");
    bool fail = true;
    child.onGetParents = [&] {
        if (fail) {
            throw std::runtime_error("no parents today");
        }
    };
    host.modify("t", "child");

    EXPECT_EQ(refresh_test::runtimeErrorOf([&] { host.manager.refreshDependenciesAndUpdateNodes(); }),
              "no parents today");
    EXPECT_THAT(host.order, IsEmpty());

    fail = false;
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(child.parentRequests, 2);
    EXPECT_THAT(host.order, ElementsAre("t/parent", "t/child"));
}

// The pass works pending statuses out by walking the store, or, right after
// a full expansion that left every list as it fetched it, in one loop over
// the nodes in the order the expansion finished them. Log records and a
// registered pruner send it the walking way; each world must look the same
// to the host either way: what is pending, what is updated in which order,
// the events (a parent without an object is looked up, so created, again by
// the walk) and how often each object was asked for its parents by then.
enum class PendingWay { Quiet, Logging, WithPruner };

struct PendingWorld {
    const char* name;
    void (*build)(Host& host);
    void (*change)(Host& host);  // before the second refresh
};

std::vector<std::string> observedPending(const PendingWorld& world, PendingWay way) {
    Host host;
    FunctionPruner pruner([] { return false; });
    refresh_test::TestNotFoundHandler acceptMissing(true);
    host.manager.addUpdateableNotFoundErrorHandler(acceptMissing);
    if (way == PendingWay::WithPruner) {
        host.manager.registerUnreferencedPruner("t", pruner);
    }
    world.build(host);
    std::vector<std::string> seen;
    const auto record = [&](const std::string& step) {
        seen.push_back(step);
        for (const std::string& node : names(host.manager.getPending())) {
            seen.push_back("  pending " + node);
        }
        for (const NodeInfo& node : host.manager.allNodes()) {
            if (const TestObject* object = host.source.find(node.type(), node.name())) {
                seen.push_back("  " + object->label + " asked for parents " +
                               std::to_string(object->parentRequests) + " times");
            }
        }
        for (const std::string& label : host.order) {
            seen.push_back("  updated " + label);
        }
        for (const std::string& event : host.events.events) {
            seen.push_back("  " + event);
        }
        host.order.clear();
        host.events.events.clear();
    };
    std::optional<LogCapture> log;
    if (way == PendingWay::Logging) {
        log.emplace();
    }
    host.manager.refreshDependencies();
    record("refresh");
    host.manager.refreshDependenciesAndUpdateNodes();
    record("refresh and update");
    world.change(host);
    host.manager.refreshDependencies();
    record("refresh after the change");
    host.manager.refreshDependenciesAndUpdateNodes();
    record("refresh and update after the change");
    return seen;
}

const PendingWorld kPendingWorlds[] = {
    {"ADiamondBelowAChangedRoot",
     [](Host& host) {
         host.add("t", "root");
         host.add("t", "left", infos("t", {"root"}));
         host.add("t", "right", infos("t", {"root"}));
         host.add("t", "bottom", infos("t", {"right", "left"}));
         host.add("t", "alone");
         host.modify("t", "bottom");
         host.modify("t", "alone");
     },
     [](Host& host) { host.modify("t", "root"); }},
    {"AParentWithoutAnObject",
     [](Host& host) {
         host.add("t", "child", infos("t", {"ghost", "real"}));
         host.add("t", "real");
         host.modify("t", "child");
     },
     [](Host& host) { host.modify("t", "real"); }},
    {"ANodeRemovedWhileParentsAreFetched",
     [](Host& host) {
         host.add("t", "a");
         host.add("t", "b", infos("t", {"a"})).onGetParents = [&host] {
             host.manager.notify(INodeListener::DeleteNode, NodeInfo("t", "z"));
         };
         host.add("t", "z");
         host.modify("t", "b");
         host.modify("t", "z");
     },
     [](Host& host) { host.modify("t", "a"); }},
    {"ANodeReportedBehindTheExpansion",
     [](Host& host) {
         host.add("t", "a0");
         host.add("t", "m", infos("t", {"p"})).onGetParents = [&host] { host.modify("t", "a0"); };
         host.add("t", "p");
         host.modify("t", "m");
     },
     [](Host& host) { host.modify("t", "p"); }},
};

void PrintTo(const PendingWorld& world, std::ostream* out) { *out << world.name; }

class PendingWaysTest : public ::testing::TestWithParam<PendingWorld> {};

TEST_P(PendingWaysTest, LookTheSameToTheHost) {
    const std::vector<std::string> quiet = observedPending(GetParam(), PendingWay::Quiet);
    EXPECT_THAT(observedPending(GetParam(), PendingWay::Logging), ElementsAreArray(quiet));
    EXPECT_THAT(observedPending(GetParam(), PendingWay::WithPruner), ElementsAreArray(quiet));
    EXPECT_THAT(quiet, ::testing::Contains(HasSubstr("pending")))
        << "a world with nothing pending tests nothing";
}

INSTANTIATE_TEST_SUITE_P(Worlds, PendingWaysTest, ::testing::ValuesIn(kPendingWorlds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
