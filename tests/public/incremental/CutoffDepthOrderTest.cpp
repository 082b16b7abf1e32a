// Incremental refresh with the change cutoff, one changed node answering
// Updated: the pass goes on below it in depth order (the longest chain of
// parents above a node, then type, then name) and visits only the children
// of nodes that answered Updated. The graph's names sort against its depths,
// so the walk over the store would update in another order. Callbacks of a
// later node look and act while the pass runs; the table says what the host
// sees: the objects called in order, what a query noted, the exception, the
// nodes left pending and blocked, and what the next refresh updates.
#include <support/RefreshTestSupport.h>

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using refresh_test::Host;
using refresh_test::names;
using refresh_test::nodeOf;
using refresh_test::words;
using testhost::TestObject;

// r and p are roots; depths: m, z and c 1, a 2, b 3. Only c is not below r.
const std::vector<const char*> kGraph = {"t/m: t/r t/p", "t/z: t/r", "t/a: t/m",
                                         "t/b: t/z t/a", "t/c: t/p"};
const std::vector<const char*> kNodes = {"t/r", "t/p", "t/m", "t/z", "t/a", "t/b", "t/c"};

struct DepthCase {
    const char* name;
    const char* answers;  // "t/m 1 ...": every other object answers 0, t/r 1
    const char* hookNode;  // whose first update does `hook`: "pending" (notes
    const char* hook;      // getPending()), "report X", "delete X" or "throw"
    const char* called;
    const char* seen;
    const char* thrown;
    const char* pending;
    const char* blocked;
    const char* calledNext;  // by a refresh that follows, nothing reported
};

void PrintTo(const DepthCase& c, std::ostream* out) { *out << c.name; }

const DepthCase kCases[] = {
    // m and z (depth 1, by name), a (2), b (3); the walk over the store
    // would go r m a z b.
    {"ByDepthThenName", "t/m 1 t/z 1 t/a 1 t/b 1", "", "", "t/r t/m t/z t/a t/b", "", "", "",
     "", ""},
    // Below m, which answers 0, a is never visited; b is, through z.
    {"AChildAnswering0EndsItsBranch", "t/z 1 t/b 1", "", "", "t/r t/m t/z t/b", "", "", "", "",
     ""},
    {"OnlyTheChildrenWhenTheyAnswer0", "", "", "", "t/r t/m t/z", "", "", "", "", ""},
    // From z's update every node below r not visited yet is pending, z too;
    // the pass then visits them all, in the same order (b is cut off).
    {"PendingFromALaterUpdate", "t/m 1", "t/z", "pending", "t/r t/m t/z t/a",
     "t/a t/b t/z", "", "", "", ""},
    // A throw from z leaves z and what was not visited pending; the next
    // refresh goes the walk over the store's way (a, then z for b).
    {"AThrowFromALaterUpdate", "t/m 1 t/a 1", "t/z", "throw", "t/r t/m t/z", "", "t/z throws",
     "t/a t/b t/z", "", "t/a t/z t/b"},
    // An error blocks every node below the failed one.
    {"AnErrorBlocksEveryNodeBelow", "t/m 4", "", "", "t/r t/m t/z", "", "", "t/a t/b t/m",
     "t/a t/b", "t/m"},
    // A flag beyond Updated blocks a child only on the walk that updated the
    // parent; in depth order each node has a walk of its own.
    {"AFlagBeyondUpdatedBlocksNoChild", "t/m 8", "", "", "t/r t/m t/z", "", "", "", "", ""},
    // Reported from m's update: b comes after m and is updated in the pass;
    // c comes before it and waits for the next one.
    {"AReportAheadIsTaken", "", "t/m", "report t/b", "t/r t/m t/z t/b", "", "", "", "", ""},
    {"AReportBehindWaits", "", "t/m", "report t/c", "t/r t/m t/z", "", "", "t/c", "", "t/c"},
    // A node removed while queued is not updated.
    {"ARemovedNodeIsLeftOut", "t/z 1", "t/m", "delete t/b", "t/r t/m t/z", "", "", "", "", ""},
};

class DepthHost {
public:
    DepthHost() : host_({"t"}) {
        for (const char* text : kGraph) {
            const refresh_test::GraphLine line = refresh_test::parseGraphLine(text);
            add(line.child, line.parents);
        }
        add("t/r", {});
        add("t/p", {});
        host_.manager.setIncrementalRefresh(true);
        host_.manager.setChangeCutoff(true);
        for (const char* node : kNodes) {
            host_.modify(nodeOf(node));
        }
        host_.manager.refreshDependenciesAndUpdateNodes();
        for (const char* node : kNodes) {
            host_.object("t", nodeOf(node).name()).answer = UpdateStatus();
        }
        host_.object("t", "r").answer = UpdateStatus(UpdateStatus::Updated, "");
    }

    DependencyManager& manager() { return host_.manager; }
    Host& host() { return host_; }
    std::vector<std::string>& order() { return host_.order; }
    std::vector<std::string> seen;

    void answer(const std::string& actions) {
        const std::vector<std::string> parts = words(actions);
        for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
            const int result = std::stoi(parts[i + 1]);
            host_.object("t", nodeOf(parts[i]).name()).answer =
                UpdateStatus(result, result >= UpdateStatus::Error ? "failed " + parts[i] : "");
        }
    }

    void hook(const std::string& node, const std::string& action) {
        TestObject& object = host_.object("t", nodeOf(node).name());
        object.onUpdate = [this, &object, action, fired = false]() mutable {
            host_.order.push_back(object.label);
            if (fired) {
                return object.answer;
            }
            fired = true;
            if (action == "pending") {
                for (const std::string& name : names(host_.manager.getPending())) {
                    seen.push_back(name);
                }
            } else if (action == "throw") {
                throw std::runtime_error(object.label + " throws");
            } else if (action.rfind("report ", 0) == 0) {
                host_.modify(nodeOf(action.substr(7)));
            } else if (action.rfind("delete ", 0) == 0) {
                host_.manager.notify(INodeListener::DeleteNode, nodeOf(action.substr(7)));
            }
            return object.answer;
        };
    }

private:
    void add(const std::string& label, const std::vector<NodeInfo>& parents) {
        const NodeInfo node = nodeOf(label);
        host_.add(node.type(), node.name(), parents);
    }

    Host host_;
};

class CutoffDepthOrderTest : public ::testing::TestWithParam<DepthCase> {};

TEST_P(CutoffDepthOrderTest, UpdatesByDepthBelowTheChangedNode) {
    const DepthCase& c = GetParam();
    DepthHost host;
    host.answer(c.answers);
    if (*c.hookNode != '\0') {
        host.hook(c.hookNode, c.hook);
    }
    host.order().clear();
    host.host().modify("t", "r");
    const std::string thrown =
        refresh_test::runtimeErrorOf([&] { host.manager().refreshDependenciesAndUpdateNodes(); });
    EXPECT_EQ(host.order(), words(c.called));
    EXPECT_EQ(host.seen, words(c.seen));
    EXPECT_EQ(thrown, *c.thrown == '\0' ? "<no exception>" : c.thrown);
    EXPECT_EQ(names(host.manager().getPending()), words(c.pending));
    EXPECT_EQ(names(host.manager().getBlockedByError()), words(c.blocked));

    host.order().clear();
    host.manager().refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(host.order(), words(c.calledNext));
}

INSTANTIATE_TEST_SUITE_P(Cases, CutoffDepthOrderTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DepthCase>& info) {
                             return std::string(info.param.name);
                         });

// The depths follow the parent lists through every change: a list that
// gains a deeper parent puts its node (and what lies below) later, and
// losing it puts them back.
TEST(CutoffDepthOrderTest, TheOrderFollowsChangedParentLists) {
    DepthHost host;
    host.answer("t/m 1 t/z 1 t/a 1 t/b 1");
    const auto change = [&] {
        host.order().clear();
        host.host().modify("t", "r");
        host.manager().refreshDependenciesAndUpdateNodes();
        return host.order();
    };
    EXPECT_EQ(change(), words("t/r t/m t/z t/a t/b"));

    // z below a too: depth 3, and b 4.
    host.host().object("t", "z").parents = {NodeInfo("t", "r"), NodeInfo("t", "a")};
    host.host().modify("t", "z");
    host.manager().refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(change(), words("t/r t/m t/a t/z t/b"));

    host.host().object("t", "z").parents = {NodeInfo("t", "r")};
    host.host().modify("t", "z");
    host.manager().refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(change(), words("t/r t/m t/z t/a t/b"));
}

}  // namespace
