// One changed node under the change cutoff, with callbacks that act during
// the update pass: the answers of its update, what its update and its
// listeners report, create, throw or ask while the pass runs. Whatever the
// refresh mode, the host must see what a full refresh shows: the objects
// called in order, the exception, the nodes left pending and blocked, what
// the callbacks saw, and what the next refresh then updates. Every case runs
// in both modes against one expected outcome.
#include <support/RefreshTestSupport.h>

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using refresh_test::Host;
using refresh_test::names;
using refresh_test::nodeOf;
using refresh_test::RecordingListener;
using refresh_test::words;

// What a node's update ("update") or one of its update listeners
// ("listener") does the first time it is called in the refresh: "report X"
// (ModifyNode), "create X" (CreateNode of a node not stored yet), "throw",
// or "pending" (notes getPending()).
struct Hook {
    const char* node;
    const char* where;
    const char* action;
};

struct OneChangeCase {
    const char* name;
    std::vector<const char*> graph;  // "child: parent ...", brought up to date first
    const char* actions;             // before the refresh: "report X; X answers N"
    std::vector<Hook> hooks;
    const char* called;   // objects updated by refreshDependenciesAndUpdateNodes()
    const char* thrown;   // the what() it ends with, "" when it returns
    const char* pending;  // afterwards
    const char* blocked;  // getBlockedByError() afterwards
    const char* seen;     // what the "pending" hooks saw, one after the other
    const char* calledNext;   // the refresh after it, nothing reported
    const char* pendingNext;  // after that one
};

void PrintTo(const OneChangeCase& c, std::ostream* out) { *out << c.name; }

class OneChangeHost {
public:
    explicit OneChangeHost(const OneChangeCase& c) : host_({"t", "a", "b"}) {
        for (const char* text : c.graph) {
            const refresh_test::GraphLine line = refresh_test::parseGraphLine(text);
            for (const NodeInfo& parent : line.parents) {
                if (host_.source.find(parent.type(), parent.name()) == nullptr) {
                    add(parent.type() + "/" + parent.name(), {});
                }
            }
            add(line.child, line.parents);
            nodes_.push_back(line.child);
        }
        for (const char* type : {"t", "a", "b"}) {
            host_.manager.registerUpdateListener(type, listener_);
        }
        listener_.onUpdated = [this](IUpdateable* object) {
            fire(static_cast<testhost::TestObject*>(object)->label, "listener");
            return UpdateStatus();
        };
    }

    DependencyManager& manager() { return host_.manager; }
    std::vector<std::string>& order() { return host_.order; }
    const std::vector<std::string>& seen() const { return seen_; }

    // Reports every node and updates all.
    void build() {
        for (const std::string& node : nodes_) {
            host_.modify(nodeOf(node));
        }
        host_.manager.refreshDependenciesAndUpdateNodes();
    }

    void act(const std::string& actions) {
        std::istringstream in(actions);
        for (std::string action; std::getline(in, action, ';');) {
            const std::vector<std::string> w = words(action);
            if (w.size() == 2 && w[0] == "report") {
                host_.modify(nodeOf(w[1]));
            } else if (w.size() == 3 && w[1] == "answers") {
                const NodeInfo node = nodeOf(w[0]);
                host_.object(node.type(), node.name()).answer = UpdateStatus(std::stoi(w[2]), "");
            } else if (!w.empty()) {
                ADD_FAILURE() << "unknown action: " << action;
            }
        }
    }

    void arm(const std::vector<Hook>& hooks) {
        for (const Hook& hook : hooks) {
            armed_[{hook.node, hook.where}] = hook.action;
            const std::vector<std::string> w = words(hook.action);
            if (w[0] == "create") {
                add(w[1], {});
            }
        }
    }

private:
    void add(const std::string& label, std::vector<NodeInfo> parents) {
        const NodeInfo node = nodeOf(label);
        testhost::TestObject& object = host_.add(node.type(), node.name(), std::move(parents));
        testhost::TestObject* self = &object;
        object.onUpdate = [this, self] {
            fire(self->label, "update");
            host_.order.push_back(self->label);
            return self->answer;
        };
    }

    void fire(const std::string& label, const std::string& where) {
        const auto found = armed_.find({label, where});
        if (found == armed_.end()) {
            return;
        }
        const std::vector<std::string> w = words(found->second);
        armed_.erase(found);
        if (w[0] == "report") {
            host_.manager.notify(INodeListener::ModifyNode, nodeOf(w[1]));
        } else if (w[0] == "create") {
            host_.manager.notify(INodeListener::CreateNode, nodeOf(w[1]));
        } else if (w[0] == "throw") {
            throw std::runtime_error(label + " throws");
        } else if (w[0] == "pending") {
            for (const std::string& node : names(host_.manager.getPending())) {
                seen_.push_back(node);
            }
        } else {
            ADD_FAILURE() << "unknown hook: " << found->second;
        }
    }

    Host host_;
    RecordingListener listener_;
    std::vector<std::string> nodes_;
    std::map<std::pair<std::string, std::string>, std::string> armed_;
    std::vector<std::string> seen_;
};

class CutoffOneChangeTest : public ::testing::TestWithParam<std::tuple<OneChangeCase, bool>> {};

TEST_P(CutoffOneChangeTest, ShowsWhatAFullRefreshShows) {
    const auto& [c, incremental] = GetParam();
    OneChangeHost host(c);
    host.manager().setChangeCutoff(true);
    host.manager().setIncrementalRefresh(incremental);
    host.build();
    ASSERT_TRUE(host.manager().getPending().empty());
    host.order().clear();

    host.act(c.actions);
    host.arm(c.hooks);
    const std::string thrown =
        refresh_test::runtimeErrorOf([&] { host.manager().refreshDependenciesAndUpdateNodes(); });
    EXPECT_EQ(thrown, *c.thrown == '\0' ? "<no exception>" : c.thrown);
    EXPECT_EQ(host.order(), words(c.called));
    EXPECT_EQ(names(host.manager().getPending()), words(c.pending));
    EXPECT_EQ(names(host.manager().getBlockedByError()), words(c.blocked));
    EXPECT_EQ(host.seen(), words(c.seen));

    host.order().clear();
    host.manager().refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(host.order(), words(c.calledNext));
    EXPECT_EQ(names(host.manager().getPending()), words(c.pendingNext));
}

const OneChangeCase kCases[] = {
    // An answer of 8 (or 9) reaches, as a parent's status, the child whose
    // visit updated the changed node: t/c comes first in the walk and is
    // blocked; t/s, visited after, sees the node done.
    {"AnAnswerOf8BlocksTheChildTheWalkMeetsFirst",
     {"t/c: t/r", "t/s: t/r"}, "report t/r; t/r answers 8", {},
     "t/r", "", "t/c", "t/c", "", "t/c", ""},
    {"AnAnswerOf9BlocksTheChildTheWalkMeetsFirstAndUpdatesTheOther",
     {"t/c: t/r", "t/s: t/r"}, "report t/r; t/r answers 9", {},
     "t/r t/s", "", "t/c", "t/c", "", "t/c", ""},

    // A node reported or created behind the walk's position waits for the
    // next pass, and what is below it is updated again then.
    {"AParentReportedByTheUpdateWaitsForTheNextPass",
     {"t/r: t/p", "t/s: t/r"}, "report t/r", {{"t/r", "update", "report t/p"}},
     "t/r t/s", "", "t/p", "", "", "t/p t/r t/s", ""},
    {"AParentReportedByAListenerWaitsForTheNextPass",
     {"t/r: t/p", "t/s: t/r"}, "report t/r", {{"t/r", "listener", "report t/p"}},
     "t/r t/s", "", "t/p", "", "", "t/p t/r t/s", ""},
    {"ANodeCreatedBehindTheWalkByAListenerWaitsForTheNextPass",
     {"t/r:", "t/s: t/r"}, "report t/r", {{"t/r", "listener", "create t/a"}},
     "t/r t/s", "", "t/a", "", "", "t/a", ""},

    // A throw from the changed node's update or listener leaves its
    // descendants pending with it.
    {"AThrowFromTheUpdateLeavesTheDescendantsPending",
     {"t/c: t/r", "t/d: t/c"}, "report t/r", {{"t/r", "update", "throw"}},
     "", "t/r throws", "t/c t/d t/r", "", "", "t/r t/c t/d", ""},
    {"AThrowFromAListenerLeavesTheDescendantsPending",
     {"t/s: t/r", "t/u: t/s"}, "report t/r", {{"t/r", "listener", "throw"}},
     "t/r", "t/r throws", "t/r t/s t/u", "", "", "t/r t/s t/u", ""},

    // The changed node's callbacks see its descendants pending.
    {"TheUpdateSeesTheDescendantsPending",
     {"t/s: t/r", "t/u: t/s"}, "report t/r; t/r answers 0", {{"t/r", "update", "pending"}},
     "t/r", "", "", "", "t/r t/s t/u", "", ""},
    {"AListenerSeesTheDescendantsPending",
     {"t/s: t/r", "t/u: t/s"}, "report t/r", {{"t/r", "listener", "pending"}},
     "t/r t/s t/u", "", "", "", "t/r t/s t/u", "", ""},

    // A descendant reported during the pass is pending for a reason of its
    // own, and what is below it still descends from the change.
    {"ADescendantReportedByTheUpdateIsUpdatedWithWhatIsBelowIt",
     {"a/r:", "b/d: a/r", "b/e: b/d"}, "report a/r", {{"a/r", "update", "report b/d"}},
     "a/r b/d b/e", "", "", "", "", "", ""},
    {"ADescendantReportedByAListenerBlocksWhatIsBelowItWhenItFails",
     {"a/r:", "b/d: a/r", "b/e: b/d"}, "report a/r; b/d answers 4",
     {{"a/r", "listener", "report b/d"}},
     "a/r b/d", "", "b/d b/e", "b/e", "", "b/d", "b/d b/e"},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, CutoffOneChangeTest, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
    [](const ::testing::TestParamInfo<CutoffOneChangeTest::ParamType>& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "_Incremental" : "_Full");
    });

}  // namespace
