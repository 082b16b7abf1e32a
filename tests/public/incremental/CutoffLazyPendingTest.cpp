// One changed node under the change cutoff whose descendants sort before
// and after it: the walk over the pending nodes reaches it first from the
// least of them, through the first pending parent of each node on the way.
// Callbacks look and act at chosen moments of the pass: from the changed
// node's update or listener, from a descendant's update, before and after
// the changed node answered. Whatever the refresh mode, the host must see
// what a full refresh shows: the objects called in order, what each query
// from a callback listed (the pending nodes of this manager and of a copy
// sharing its nodes, the DOT picture), the exception, the nodes left
// pending and blocked, and what the next refresh updates. Every case runs in
// both modes against one expected outcome.
#include <support/RefreshTestSupport.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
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

// What a node's update ("update") or listener ("listener") does the first
// time it is called in the refresh: "pending" (notes getPending()), "copy"
// (notes getPending() of a copy made before the refresh), "dot" (notes the
// nodes the DOT picture draws pending), "report X", "create X", "delete X",
// "suppress X", or "throw".
struct Hook {
    const char* node;
    const char* where;
    const char* action;
};

struct LazyCase {
    const char* name;
    std::vector<const char*> graph;  // "child: parent ...", brought up to date first
    const char* actions;             // before the refresh: "X answers N", ...
    std::vector<Hook> hooks;
    const char* called;       // objects updated by refreshDependenciesAndUpdateNodes()
    const char* seen;         // what the looking hooks noted, one after the other
    const char* thrown;       // the what() it ends with, "" when it returns
    const char* pending;      // afterwards
    const char* blocked;      // getBlockedByError() afterwards
    const char* reportNext;   // reported before the refresh after it
    const char* calledNext;   // objects that one updates
};

void PrintTo(const LazyCase& c, std::ostream* out) { *out << c.name; }

// The labels of the nodes a DOT picture draws as pending.
std::vector<std::string> pendingInDot(const DependencyManager& manager) {
    std::ostringstream dot;
    manager.writeDot(dot);
    std::vector<std::string> out;
    std::istringstream lines(dot.str());
    for (std::string line; std::getline(lines, line);) {
        // A node's label: its name, then its states ("t/a\npending, ...").
        const std::size_t open = line.find("label=\"");
        const std::size_t states = line.find("\\n", open);
        const std::size_t close = line.find('"', open + 7);
        if (open != std::string::npos && states < close &&
            line.substr(states, close - states).find("pending") != std::string::npos) {
            out.push_back(line.substr(open + 7, states - open - 7));
        }
    }
    return out;
}

class LazyHost {
public:
    explicit LazyHost(const LazyCase& c) : host_({"t"}) {
        std::vector<NodeInfo> parents;
        for (const char* text : c.graph) {
            const refresh_test::GraphLine line = refresh_test::parseGraphLine(text);
            add(line.child, line.parents);
            nodes_.push_back(line.child);
            parents.insert(parents.end(), line.parents.begin(), line.parents.end());
        }
        for (const NodeInfo& parent : parents) {
            if (host_.source.find(parent.type(), parent.name()) == nullptr) {
                add(parent.type() + "/" + parent.name(), {});
                nodes_.push_back(parent.type() + "/" + parent.name());
            }
        }
        host_.manager.registerUpdateListener("t", listener_);
        listener_.onUpdated = [this](IUpdateable* object) {
            fire(static_cast<testhost::TestObject*>(object)->label, "listener");
            return UpdateStatus();
        };
    }

    DependencyManager& manager() { return host_.manager; }
    std::vector<std::string>& order() { return host_.order; }
    const std::vector<std::string>& seen() const { return seen_; }

    // Reports every node and updates all, then copies the manager.
    void build() {
        for (const std::string& node : nodes_) {
            host_.modify(nodeOf(node));
        }
        host_.manager.refreshDependenciesAndUpdateNodes();
        copy_ = std::make_unique<DependencyManager>(host_.manager);
    }

    // Every object answers 0 unless `actions` says otherwise.
    void act(const std::string& actions) {
        for (const std::string& node : nodes_) {
            host_.object("t", nodeOf(node).name()).answer = UpdateStatus();
        }
        std::istringstream in(actions);
        for (std::string action; std::getline(in, action, ';');) {
            const std::vector<std::string> w = words(action);
            if (w.size() == 3 && w[1] == "answers") {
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
                add(w[1], {nodeOf("t/r")});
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

    void note(const std::string& what, const std::vector<std::string>& labels) {
        seen_.push_back(what + ":");
        seen_.insert(seen_.end(), labels.begin(), labels.end());
    }

    void fire(const std::string& label, const std::string& where) {
        const auto found = armed_.find({label, where});
        if (found == armed_.end()) {
            return;
        }
        const std::vector<std::string> w = words(found->second);
        armed_.erase(found);
        if (w[0] == "pending") {
            note("pending", names(host_.manager.getPending()));
        } else if (w[0] == "copy") {
            note("copy", names(copy_->getPending()));
        } else if (w[0] == "dot") {
            note("dot", pendingInDot(host_.manager));
        } else if (w[0] == "report") {
            host_.manager.notify(INodeListener::ModifyNode, nodeOf(w[1]));
        } else if (w[0] == "create") {
            host_.manager.notify(INodeListener::CreateNode, nodeOf(w[1]));
        } else if (w[0] == "delete") {
            host_.manager.notify(INodeListener::DeleteNode, nodeOf(w[1]));
        } else if (w[0] == "suppress") {
            host_.manager.suppress(nodeOf(w[1]));
        } else if (w[0] == "throw") {
            throw std::runtime_error(label + " throws");
        } else {
            ADD_FAILURE() << "unknown hook: " << found->second;
        }
    }

    Host host_;
    RecordingListener listener_;
    std::unique_ptr<DependencyManager> copy_;
    std::vector<std::string> nodes_;
    std::map<std::pair<std::string, std::string>, std::string> armed_;
    std::vector<std::string> seen_;
};

class CutoffLazyPendingTest : public ::testing::TestWithParam<std::tuple<LazyCase, bool>> {};

TEST_P(CutoffLazyPendingTest, ShowsWhatAFullRefreshShows) {
    const auto& [c, incremental] = GetParam();
    LazyHost host(c);
    host.manager().setChangeCutoff(true);
    host.manager().setIncrementalRefresh(incremental);
    host.build();
    ASSERT_TRUE(host.manager().getPending().empty());
    // A refresh with nothing to do, so that the incremental manager's
    // knowledge is its own from here on.
    host.manager().refreshDependenciesAndUpdateNodes();
    host.order().clear();

    host.act(c.actions);
    host.manager().notify(INodeListener::ModifyNode, nodeOf("t/r"));
    host.arm(c.hooks);
    const std::string thrown =
        refresh_test::runtimeErrorOf([&] { host.manager().refreshDependenciesAndUpdateNodes(); });
    EXPECT_EQ(host.order(), words(c.called));
    EXPECT_EQ(host.seen(), words(c.seen));
    EXPECT_EQ(thrown, *c.thrown == '\0' ? "<no exception>" : c.thrown);
    EXPECT_EQ(names(host.manager().getPending()), words(c.pending));
    EXPECT_EQ(names(host.manager().getBlockedByError()), words(c.blocked));

    host.order().clear();
    for (const std::string& node : words(c.reportNext)) {
        host.manager().notify(INodeListener::ModifyNode, nodeOf(node));
    }
    host.manager().refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(host.order(), words(c.calledNext));
}

// The changed node is t/r. t/a sorts first and reaches it through t/m, whose
// first parent t/p is no descendant (the walk visits it on the way); t/z
// sorts last.
const std::vector<const char*> kWay = {"t/a: t/m", "t/m: t/p t/r", "t/z: t/r", "t/q: t/p"};

const LazyCase kCases[] = {
    // Nothing below changes: only t/r is asked.
    {"TheNodeAnswers0", kWay, "", {}, "t/r", "", "", "", "", "", ""},
    {"TheNodeAnswersUpdatedAndTheChildren0", kWay, "t/r answers 1", {}, "t/r t/m t/z", "", "",
     "", "", "", ""},
    {"TheChangeRunsDown", kWay, "t/r answers 1; t/m answers 1", {}, "t/r t/m t/a t/z", "", "",
     "", "", "", ""},

    // What the queries list: every descendant, from the changed node's
    // callbacks; what is left, from a later node's.
    {"PendingFromTheUpdate", kWay, "", {{"t/r", "update", "pending"}}, "t/r",
     "pending: t/a t/m t/r t/z", "", "", "", "", ""},
    {"PendingFromTheListener", kWay, "t/r answers 1", {{"t/r", "listener", "pending"}},
     "t/r t/m t/z", "pending: t/a t/m t/r t/z", "", "", "", "", ""},
    {"PendingFromALaterUpdate", kWay, "t/r answers 1", {{"t/z", "update", "pending"}},
     "t/r t/m t/z", "pending: t/z", "", "", "", "", ""},
    {"PendingOfACopyFromTheUpdate", kWay, "", {{"t/r", "update", "copy"}}, "t/r",
     "copy: t/a t/m t/r t/z", "", "", "", "", ""},
    {"DotFromTheUpdate", kWay, "", {{"t/r", "update", "dot"}}, "t/r",
     "dot: t/a t/m t/r t/z", "", "", "", "", ""},

    // Changes from the changed node's callbacks, ahead of the walk's place
    // (t/a) and behind it.
    // t/p changes after t/m's update, which a later change of t/r then
    // cannot cut off.
    {"AReportOfANodeTheWayVisited", kWay, "t/p answers 1", {{"t/r", "update", "report t/p"}},
     "t/r t/p", "", "", "", "", "t/r", "t/r t/m"},
    {"AReportOfANodeAhead", kWay, "t/q answers 1", {{"t/r", "update", "report t/q"}},
     "t/r t/q", "", "", "", "", "", ""},
    {"AReportOfTheFirstNodeThenPending", kWay, "",
     {{"t/r", "update", "report t/a"}, {"t/z", "update", "pending"}}, "t/r t/a",
     "", "", "", "", "", ""},
    {"ACreationBelow", kWay, "t/r answers 1", {{"t/r", "listener", "create t/c"}},
     "t/r t/m t/c t/z", "", "", "", "", "", ""},
    // The walk goes on through t/m; the next refresh creates it again for
    // t/a, which names it.
    {"ADeletionOnTheWay", kWay, "t/r answers 1; t/m answers 1",
     {{"t/r", "update", "delete t/m"}}, "t/r t/m t/a t/z", "", "", "", "", "", "t/m t/a"},
    // t/m's list was fetched before t/p left: the pass does not look it up
    // again, the next refresh creates it anew for t/m and t/q.
    {"ADeletionOfANodeTheWayVisited", kWay, "t/r answers 1",
     {{"t/r", "update", "delete t/p"}}, "t/r t/m t/z", "", "", "", "", "", "t/p"},
    {"ADeletionBelow", kWay, "t/r answers 1", {{"t/r", "update", "delete t/z"}}, "t/r t/m",
     "", "", "", "", "", ""},
    // t/m had seen t/p answer 0 before it was suppressed; the next pass
    // holds it back.
    {"ASuppressionOfANodeTheWayVisited", kWay, "t/r answers 1",
     {{"t/r", "update", "suppress t/p"}}, "t/r t/m t/z", "", "", "", "", "t/r", "t/r t/z"},

    // t/m was on the walk's way before it was suppressed, so it is still cut
    // off; t/z, met later, answers as suppressed and stays pending.
    {"ASuppressionOfANodeOnTheWay", kWay, "", {{"t/r", "update", "suppress t/m"}}, "t/r", "",
     "", "", "", "", ""},
    {"ASuppressionOfANodeMetLater", kWay, "", {{"t/r", "update", "suppress t/z"}}, "t/r", "",
     "", "t/z", "", "", ""},

    // Ends of the pass.
    {"AThrowFromTheUpdate", kWay, "", {{"t/r", "update", "throw"}}, "", "", "t/r throws",
     "t/a t/m t/r t/z", "", "", "t/r"},
    {"AThrowFromALaterUpdate", kWay, "t/r answers 1", {{"t/z", "update", "throw"}},
     "t/r t/m", "", "t/z throws", "t/z", "", "", "t/z"},
    // The walk meets t/r from t/a, so t/m and t/a see the 8; t/z, later, 0.
    {"AnAnswerOf8BlocksTheWayDown", kWay, "t/r answers 8", {}, "t/r", "", "", "t/a t/m",
     "t/a t/m", "", "t/m t/a"},
    {"AnError", kWay, "t/r answers 4", {{"t/r", "update", "pending"}}, "t/r",
     "pending: t/a t/m t/r t/z", "", "t/a t/m t/r t/z", "t/a t/m t/z", "", "t/r"},
};

// While the cutoff is off, t/p changes after t/m's own update (t/r's update
// reports it, behind the walk); once it is on, a change of t/r that answers
// 0 still updates t/m, whose parent changed since.
class CutoffSwitchedOnTest : public ::testing::TestWithParam<bool> {};

TEST_P(CutoffSwitchedOnTest, JudgesByWhatChangedWhileItWasOff) {
    const LazyCase c{"", kWay, "", {}, "", "", "", "", "", "", ""};
    LazyHost host(c);
    host.manager().setIncrementalRefresh(GetParam());
    host.build();
    host.manager().refreshDependenciesAndUpdateNodes();
    host.act("t/p answers 1");
    host.manager().notify(INodeListener::ModifyNode, nodeOf("t/r"));
    host.arm({{"t/r", "update", "report t/p"}});
    host.order().clear();
    host.manager().refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(host.order(), words("t/r t/m t/a t/p t/z"));

    host.manager().setChangeCutoff(true);
    host.act("");
    host.manager().notify(INodeListener::ModifyNode, nodeOf("t/r"));
    host.order().clear();
    host.manager().refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(host.order(), words("t/r t/m"));
}

INSTANTIATE_TEST_SUITE_P(Modes, CutoffSwitchedOnTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Incremental" : "Full");
                         });

INSTANTIATE_TEST_SUITE_P(Cases, CutoffLazyPendingTest,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<CutoffLazyPendingTest::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_Incremental" : "_Full");
                         });

}  // namespace
