// Random graphs checked against a plain model of the update rules.
//
// For each seed a random acyclic graph (edges only from a node to
// lower-numbered nodes) is built over three types, with failing, suppressed
// and non-primary nodes, an update listener on one type, and several passes
// with changes reported in between. After every pass the manager's public
// view (nodes stored, the four flag queries, how often each object and the
// listener were called, how often each object was asked for its parents, and
// the order of the objects' updates) is compared with the model, which walks
// the same graph by the rules written out below, node by node.

#include <support/RefreshTestSupport.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using refresh_test::FunctionReporter;
using refresh_test::Host;
using refresh_test::kUnderAsan;
using refresh_test::names;
using refresh_test::RecordingListener;
using refresh_test::TestObject;

// Each seed drives one independent scenario, so a seed named in a failure can be run again on its
// own. The count is halved under the address sanitizer.
constexpr int kSeeds = kUnderAsan ? 100 : 200;
// Types are drawn with pick(3), and host_ is built with the same three names, so a new type has to
// be added in all of those places.
const char* const kTypes[] = {"a", "b", "c"};
const char* const kListenerType = "b";

// ---------------------------------------------------------------------------
// The model.

struct ModelNode {
    // The scenario.
    std::string type;
    // Built as "n" plus the index. Byte-wise order therefore differs from index order: "n10" sorts
    // before "n2".
    std::string name;
    std::vector<std::size_t> parents;  // lower indices only; repeats allowed
    bool declaredPrimary = true;       // the primary flag of every NodeInfo naming it
    int answer = UpdateStatus::Updated;

    // The node's state in the manager.
    bool stored = false;
    // Starts as the flag the node was stored with and can later differ from declaredPrimary,
    // because a CreateNode report overwrites it.
    bool primary = false;
    // Survives a pass when the node is blocked or held back, or when its own result has the Error
    // or Suppressed bit. That is how it gets retried without a new report.
    bool pending = false;
    bool suppressed = false;
    // Rewritten only when the object is really asked, so a node that failed earlier and is now
    // blocked keeps its error flag.
    bool inError = false;
    // This flag and suppressedByDependency are recomputed only when an update gets as far as the
    // node's parents; otherwise they keep their values from an earlier pass.
    bool blocked = false;
    bool suppressedByDependency = false;

    // Within one refresh.
    bool parentsFetched = false;
    bool workedOn = false;  // went past the pending check in this pass
    int workedResult = 0;   // and returned this

    // What the host's doubles count.
    int updates = 0;
    // Like updates, this accumulates over all passes and is compared as a running total.
    int parentRequests = 0;
    // Unlike the two counters above, compare() sets this back to zero after each pass.
    int listenerCalls = 0;
};

// One value for each way of calling refreshDependenciesAndUpdateNodes: without arguments, with a
// type, or with a vector of nodes. The first two start from primary nodes only; the vector form
// updates whatever it names.
enum class PassForm { WholeStore, Type, Vector };

// A report kept as plain data so that the same one can be given to the manager and replayed on the
// model.
struct Notification {
    INodeListener::Event event;
    std::size_t node;
    bool primary;
};

// Holds the graph and the expected state. For each pass the calls must come in the order notify,
// expandAndComputePending, updatePass, because the update relies on the pending flags and
// parentsFetched left by the expansion.
class Model {
public:
    std::vector<ModelNode> nodes;
    int listenerAnswer = 0;
    // Indices of the nodes whose objects are called in the current pass, in call order; cleared at
    // the start of updatePass.
    std::vector<std::size_t> updateOrder;

    // The flag is a parameter because a report may name a node with a flag other than its declared
    // one.
    NodeInfo info(std::size_t i, bool primary) const {
        return NodeInfo(nodes[i].type, nodes[i].name, primary);
    }

    // A node enters the store: pending, with the primary flag it was named with.
    void store(std::size_t i, bool primary) {
        // The counters are left alone: they mirror the host's objects, which exist whether or not
        // their node is stored.
        ModelNode& n = nodes[i];
        n.stored = true;
        n.primary = primary;
        n.pending = true;
        n.suppressed = false;
        n.inError = false;
        n.blocked = false;
        n.suppressedByDependency = false;
        n.parentsFetched = false;
    }

    void notify(const Notification& note) {
        ModelNode& n = nodes[note.node];
        // Either event stores an unknown node, with the flag from the report.
        if (!n.stored) {
            store(note.node, note.primary);
        }
        // For a node already stored, only CreateNode changes the primary flag; ModifyNode leaves
        // it and just makes the node pending.
        if (note.event == INodeListener::CreateNode) {
            n.primary = note.primary;
        }
        n.pending = true;
    }

    void suppress(std::size_t i, bool on) {
        // Suppressing a node that is not stored has no effect and is not remembered for when it is
        // stored later.
        if (nodes[i].stored) {
            nodes[i].suppressed = on;
        }
    }

    // The refresh after change discovery: every stored node and everything it
    // needs are stored and asked for their parents once; then a node is
    // pending when it or any ancestor was (parents have lower indices, so
    // one ascending sweep sees every ancestor settled).
    void expandAndComputePending() {
        // Cleared so that, once this function is done, a false value marks a node created later in
        // the same pass.
        for (ModelNode& n : nodes) {
            n.parentsFetched = false;
        }
        // Going downwards stores the whole ancestry in one sweep, since a parent always has a
        // lower index and is still to be visited. If 5 needs 3 and 3 needs 0, visiting 5 stores 3,
        // and visiting 3 then stores 0. Testing before the decrement lets the unsigned index stop
        // after 0 without wrapping.
        for (std::size_t i = nodes.size(); i-- > 0;) {
            if (!nodes[i].stored) {
                continue;
            }
            for (std::size_t p : nodes[i].parents) {
                if (!nodes[p].stored) {
                    // The ancestor enters as pending, so the last sweep below makes everything
                    // that depends on it pending too.
                    store(p, nodes[p].declaredPrimary);
                }
            }
        }
        // Counted in a separate loop after the sweep, so that ancestors stored just now are
        // included, each once.
        for (ModelNode& n : nodes) {
            if (n.stored) {
                n.parentsFetched = true;
                ++n.parentRequests;
            }
        }
        for (ModelNode& n : nodes) {
            if (!n.stored) {
                continue;
            }
            for (std::size_t p : n.parents) {
                n.pending = n.pending || nodes[p].pending;
            }
        }
    }

    // One node's update within a pass.
    int update(std::size_t i, bool primaryOnly) {
        // Returns the status bits of the node and its ancestors combined, or 0 when there is
        // nothing to do. The recursion ends because parents have lower indices, and its depth is
        // bounded by the node count.
        ModelNode& n = nodes[i];
        const bool wanted = n.primary || !primaryOnly;
        // Tested before the pending flag, so a suppressed node holds back a pending child even
        // when it has no change of its own.
        if (n.suppressed) {
            return UpdateStatus::Suppressed;
        }
        // A node that is up to date answers 0, which neither blocks nor holds back its children.
        if (!wanted || !n.pending) {
            return 0;
        }
        // Reached when a failed or held-back node is needed by several children or named twice.
        // Returning the stored result keeps its object from being asked again. A node that
        // succeeded is no longer pending and has already returned 0 above; losing its Updated bit
        // is harmless, as children test only for Error and Suppressed.
        if (n.workedOn) {  // already worked on in this pass and still pending
            return n.workedResult;
        }
        // Only the vector form gets here, because the other forms start from stored nodes whose
        // whole ancestry was fetched by the expansion.
        if (!n.parentsFetched) {  // a node created after the refresh's expansion
            n.parentsFetched = true;
            ++n.parentRequests;
        }
        // All missing parents are stored before the first one is updated.
        for (std::size_t p : n.parents) {
            if (!nodes[p].stored) {
                store(p, nodes[p].declaredPrimary);
            }
        }
        int parents = 0;
        // Every parent is visited even after one has failed, so the others are still updated.
        // Passing false lets a non-primary parent run when a child needs it.
        for (std::size_t p : n.parents) {
            parents |= update(p, false);
        }
        // Error is the highest status bit, so the comparison finds it in any combination: 1|2 = 3
        // does not block, 1|4 = 5 does. With 2|4 = 6 both this flag and the next are set. Both are
        // cleared here once the parents recover.
        n.blocked = parents >= UpdateStatus::Error;
        n.suppressedByDependency = (parents & UpdateStatus::Suppressed) != 0;
        int own = 0;
        // When this is skipped, pending and inError keep their old values, so the node is tried
        // again in a later pass.
        if (!n.blocked && !n.suppressedByDependency) {
            ++n.updates;
            // Recorded after the recursion into the parents, which puts parents ahead of their
            // children in the expected order.
            updateOrder.push_back(i);
            own = n.answer;
            // The Updated bit alone is not enough: answers 3 and 5 contain it but do not reach the
            // listener.
            const bool changed = (own & UpdateStatus::Updated) != 0 &&
                                 (own & (UpdateStatus::Suppressed | UpdateStatus::Error)) == 0;
            if (changed && n.type == kListenerType) {
                ++n.listenerCalls;
                // The listener can spoil a successful update: 1 from the object and 4 from the
                // listener give 5, which leaves the node pending and in error.
                own |= listenerAnswer;
            }
            // An answer of 0 also settles the node; only Suppressed or Error keeps it pending.
            n.pending = (own & (UpdateStatus::Suppressed | UpdateStatus::Error)) != 0;
            n.inError = (own & UpdateStatus::Error) != 0;
        }
        n.workedOn = true;
        // Including the parents' bits carries a problem past the direct children: a blocked node
        // returns its parent's Error, which blocks its own children in turn.
        n.workedResult = own | parents;
        return n.workedResult;
    }

    // Stored nodes in the store's order: type, then name, byte-wise.
    std::vector<std::size_t> storeOrder(const std::string* onlyType = nullptr) const {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            // A null onlyType selects all stored nodes.
            if (nodes[i].stored && (onlyType == nullptr || nodes[i].type == *onlyType)) {
                out.push_back(i);
            }
        }
        std::sort(out.begin(), out.end(), [this](std::size_t l, std::size_t r) {
            return std::make_pair(nodes[l].type, nodes[l].name) <
                   std::make_pair(nodes[r].type, nodes[r].name);
        });
        return out;
    }

    void updatePass(PassForm form, const std::string& type, const std::vector<std::size_t>& vector) {
        // Forgets the results of the previous pass, so a node that is still failing is asked once
        // more in this one. workedResult needs no reset because it is read only when workedOn is
        // set.
        for (ModelNode& n : nodes) {
            n.workedOn = false;
        }
        updateOrder.clear();
        switch (form) {
            case PassForm::WholeStore:
                // Non-primary nodes are skipped as starting points here and in the type form, but
                // are still updated when a pending child reaches them as a parent.
                for (std::size_t i : storeOrder()) {
                    update(i, true);
                }
                break;
            case PassForm::Type:
                for (std::size_t i : storeOrder(&type)) {
                    update(i, true);
                }
                break;
            case PassForm::Vector:
                for (std::size_t i : vector) {  // all created first, then updated
                    if (!nodes[i].stored) {
                        store(i, nodes[i].declaredPrimary);
                    }
                }
                for (std::size_t i : vector) {
                    // A repeated index is harmless: the second call returns at the pending check
                    // or with the stored result.
                    update(i, false);
                }
                break;
        }
    }

    // Gives "type/name" strings in store order, since compare() checks the lists element by
    // element.
    template <typename Predicate>
    std::vector<std::string> select(Predicate predicate) const {
        std::vector<std::string> out;
        for (std::size_t i : storeOrder()) {
            if (predicate(nodes[i])) {
                out.push_back(nodes[i].type + "/" + nodes[i].name);
            }
        }
        return out;
    }
};

// ---------------------------------------------------------------------------
// One random scenario, run against the manager and the model side by side.

class Scenario {
public:
    // Every random choice comes from rng_, so adding, removing or reordering a draw changes the
    // scenario behind each seed. The standard distributions may also give other values with
    // another standard library.
    explicit Scenario(unsigned seed) : rng_(seed) {
        const std::size_t count = 1 + pick(300);
        model_.nodes.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            ModelNode& n = model_.nodes[i];
            n.type = kTypes[pick(3)];
            n.name = "n" + std::to_string(i);
            n.declaredPrimary = chance(0.8);
            n.answer = randomAnswer();
            // Node 0 has no lower index to point to, and pick(0) would be invalid. Other nodes
            // draw 0 to 3 parents.
            const std::size_t parentCount = i == 0 ? 0 : pick(4);
            for (std::size_t k = 0; k < parentCount; ++k) {
                // Mostly close below, so that long chains appear; sometimes anywhere.
                const std::size_t back = chance(0.6) ? 1 + pick(std::min<std::size_t>(i, 3)) : 1 + pick(i);
                // back lies in 1..i, so the parent is always in 0..i-1 and the graph stays
                // acyclic. For i = 7 the close choice gives parents 4 to 6, the wide one 0 to 6.
                n.parents.push_back(i - back);
            }
            // Repeats a parent on purpose, to check that a doubled edge does not double any call.
            if (!n.parents.empty() && chance(0.1)) {
                n.parents.push_back(n.parents.front());
            }
        }
        // Three of the six entries are 0, so about half of the scenarios have a listener that does
        // not interfere.
        const int listenerAnswers[] = {0, 0, 0, UpdateStatus::Updated, UpdateStatus::Suppressed,
                                       UpdateStatus::Error};
        model_.listenerAnswer = listenerAnswers[pick(6)];

        for (std::size_t i = 0; i < count; ++i) {
            const ModelNode& n = model_.nodes[i];
            std::vector<NodeInfo> parents;
            for (std::size_t p : n.parents) {
                parents.push_back(model_.info(p, model_.nodes[p].declaredPrimary));
            }
            TestObject& object = host_.add(n.type, n.name, parents);
            object.answer = UpdateStatus(n.answer, "");
            // Logs the index so that order_ can be compared directly with the model's updateOrder.
            // The answer is read at call time, so later changes to it take effect. The captured
            // this means a Scenario must not be copied or moved.
            object.onUpdate = [this, i, &object] {
                order_.push_back(i);
                return object.answer;
            };
            objects_.push_back(&object);
            indexOf_[&object] = i;
        }
        listener_.answer = UpdateStatus(model_.listenerAnswer, "");
        host_.manager.registerUpdateListener(kListenerType, listener_);
        host_.manager.registerChangeReporter(reporter_);
        // Reads pendingNotes_ when the manager calls it, so the list must stay filled until the
        // manager's pass has ended.
        reporter_.report = [this] {
            for (const Notification& note : pendingNotes_) {
                host_.manager.notify(note.event, model_.info(note.node, note.primary));
            }
        };
    }

    // Runs the scenario; returns "" or a description of the first difference.
    std::string run() {
        // Some nodes are reported before the first refresh.
        for (std::size_t i = 0; i < model_.nodes.size(); ++i) {
            // The last node is always reported, so the store is never empty in the first pass,
            // even with a single node.
            if (chance(0.3) || i + 1 == model_.nodes.size()) {
                const Notification note{chance(0.5) ? INodeListener::ModifyNode : INodeListener::CreateNode,
                                        i, model_.nodes[i].declaredPrimary};
                host_.manager.notify(note.event, model_.info(i, note.primary));
                model_.notify(note);
            }
        }
        // Ancestors that only the first refresh will store can be chosen too, but the model
        // ignores them.
        if (chance(0.3)) {
            suppressSome(0.1, true);
        }
        const int passes = 1 + static_cast<int>(pick(3));
        for (int pass = 1; pass <= passes; ++pass) {
            if (pass > 1) {
                prepareChanges();
            }
            // Stops at the first pass that differs, as later passes would start from states that
            // no longer match.
            const std::string problem = runPass(pass);
            if (!problem.empty()) {
                return "pass " + std::to_string(pass) + ": " + problem + "\n" + describe();
            }
        }
        return "";
    }

private:
    // bound must be at least 1; with 0 the subtraction would wrap to the largest value.
    std::size_t pick(std::size_t bound) {  // 0 .. bound-1
        return std::uniform_int_distribution<std::size_t>(0, bound - 1)(rng_);
    }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

    int randomAnswer() {
        // Weighted by repetition: six of the thirteen entries are a plain 1, so changes often
        // travel far down the graph, while every combination from 0 to 6 can still occur.
        const int answers[] = {1, 1, 1, 1, 1, 1, 0, 4, 4, 3, 5, 2, 6};
        return answers[pick(sizeof answers / sizeof answers[0])];
    }

    void suppressSome(double share, bool on) {
        std::vector<NodeInfo> chosen;
        for (std::size_t i = 0; i < model_.nodes.size(); ++i) {
            if (chance(share)) {
                chosen.push_back(model_.info(i, model_.nodes[i].declaredPrimary));
                model_.suppress(i, on);
            }
        }
        if (on) {
            host_.manager.suppress(chosen);
        } else {
            host_.manager.unsuppress(chosen);
        }
    }

    // Between passes: new answers for some objects, suppression changes, and
    // reports (some of nodes not stored yet, some flipping the primary flag)
    // that the reporter gives during the next refresh.
    void prepareChanges() {
        for (std::size_t i = 0; i < model_.nodes.size(); ++i) {
            if (chance(0.15)) {
                // The new answer is not reported as a change, so it shows only if the node is
                // asked again for some other reason.
                model_.nodes[i].answer = randomAnswer();
                objects_[i]->answer = UpdateStatus(model_.nodes[i].answer, "");
            }
        }
        // Release comes first, so a node picked by both calls ends up suppressed.
        suppressSome(0.3, false);
        suppressSome(0.08, true);
        pendingNotes_.clear();
        for (std::size_t i = 0; i < model_.nodes.size(); ++i) {
            if (chance(0.1)) {
                const bool create = chance(0.5);
                // The condition groups as (create && chance(0.3)), so the flag is flipped only for
                // CreateNode reports, and the extra draw is made only for them.
                const bool primary = create && chance(0.3) ? !model_.nodes[i].declaredPrimary
                                                           : model_.nodes[i].declaredPrimary;
                pendingNotes_.push_back(
                    {create ? INodeListener::CreateNode : INodeListener::ModifyNode, i, primary});
            }
        }
    }

    std::string runPass(int pass) {
        // The first pass always covers the whole store; later ones use the type form and the
        // vector form in about a quarter of the cases each.
        PassForm form = PassForm::WholeStore;
        if (pass > 1) {
            const std::size_t roll = pick(4);
            form = roll == 0 ? PassForm::Type : roll == 1 ? PassForm::Vector : PassForm::WholeStore;
        }
        const std::string type = kTypes[pick(3)];
        std::vector<std::size_t> vector;
        if (form == PassForm::Vector) {
            const std::size_t length = 1 + pick(8);
            for (std::size_t k = 0; k < length; ++k) {
                vector.push_back(pick(model_.nodes.size()));  // stored or not
            }
            // Guarantees at least one node named twice in every vector.
            vector.push_back(vector.front());
        }

        // The manager.
        order_.clear();
        // The listener's list grows over all passes, so the old size marks where this pass's calls
        // begin.
        const std::size_t listenerCallsBefore = listener_.updated.size();
        switch (form) {
            case PassForm::WholeStore:
                host_.manager.refreshDependenciesAndUpdateNodes();
                break;
            case PassForm::Type:
                host_.manager.refreshDependenciesAndUpdateNodes(type);
                break;
            case PassForm::Vector: {
                std::vector<NodeInfo> infos;
                for (std::size_t i : vector) {
                    infos.push_back(model_.info(i, model_.nodes[i].declaredPrimary));
                }
                host_.manager.refreshDependenciesAndUpdateNodes(infos);
                break;
            }
        }

        // The model.
        for (const Notification& note : pendingNotes_) {
            model_.notify(note);
        }
        pendingNotes_.clear();
        model_.expandAndComputePending();
        model_.updatePass(form, type, vector);

        lastForm_ = form == PassForm::WholeStore ? "whole store"
                    : form == PassForm::Type     ? "type " + type
                                                 : "vector";
        return compare(listenerCallsBefore);
    }

    // Returns an empty string when both sides agree, otherwise all differences found in this pass,
    // headed by the form of the pass.
    std::string compare(std::size_t listenerCallsBefore) {
        std::ostringstream out;
        const auto list = [&](const char* what, const std::vector<std::string>& actual,
                              const std::vector<std::string>& expected) {
            if (actual != expected) {
                out << what << ": manager " << ::testing::PrintToString(actual) << ", model "
                    << ::testing::PrintToString(expected) << "\n";
            }
        };
        DependencyManager& m = host_.manager;
        list("allNodes", names(m.allNodes()), model_.select([](const ModelNode&) { return true; }));
        list("getInError", names(m.getInError()), model_.select([](const ModelNode& n) { return n.inError; }));
        list("getBlockedByError", names(m.getBlockedByError()),
             model_.select([](const ModelNode& n) { return n.blocked; }));
        list("getSuppressed", names(m.getSuppressed()),
             model_.select([](const ModelNode& n) { return n.suppressed; }));
        list("getSuppressedByDependency", names(m.getSuppressedByDependency()),
             model_.select([](const ModelNode& n) { return n.suppressedByDependency; }));

        std::vector<int> listenerCalls(model_.nodes.size(), 0);
        for (std::size_t k = listenerCallsBefore; k < listener_.updated.size(); ++k) {
            // at() throws for an object the scenario did not create, so an unexpected pointer
            // cannot be counted silently.
            ++listenerCalls[indexOf_.at(static_cast<TestObject*>(listener_.updated[k]))];
        }
        int differences = 0;
        // Stops after ten differing nodes to keep the message readable. The listener counts of the
        // nodes left out are then not reset, which does not matter because run() ends at the first
        // problem.
        for (std::size_t i = 0; i < model_.nodes.size() && differences < 10; ++i) {
            ModelNode& n = model_.nodes[i];
            const TestObject& object = *objects_[i];
            const int expectedListenerCalls = n.listenerCalls;
            n.listenerCalls = 0;  // counted per pass
            if (object.updates != n.updates || object.parentRequests != n.parentRequests ||
                listenerCalls[i] != expectedListenerCalls) {
                out << n.type << "/" << n.name << ": updates " << object.updates << " (model "
                    << n.updates << "), parent requests " << object.parentRequests << " (model "
                    << n.parentRequests << "), listener calls " << listenerCalls[i] << " (model "
                    << expectedListenerCalls << ")\n";
                ++differences;
            }
        }
        if (order_ != model_.updateOrder) {
            out << "update order: manager " << ::testing::PrintToString(order_) << ", model "
                << ::testing::PrintToString(model_.updateOrder) << "\n";
        }
        const std::string text = out.str();
        return text.empty() ? "" : "(" + lastForm_ + ")\n" + text;
    }

    // Prints at most the first 60 nodes, with the model's state after the differing pass rather
    // than the initial one.
    std::string describe() const {
        std::ostringstream out;
        out << "listener answer " << model_.listenerAnswer << "; nodes (index type primary answer "
            << "stored suppressed: parents):\n";
        for (std::size_t i = 0; i < model_.nodes.size() && i < 60; ++i) {
            const ModelNode& n = model_.nodes[i];
            out << "  " << i << " " << n.type << " " << n.primary << " " << n.answer << " " << n.stored
                << " " << n.suppressed << ":";
            for (std::size_t p : n.parents) {
                out << " " << p;
            }
            out << "\n";
        }
        return out.str();
    }

    std::mt19937 rng_;
    Model model_;
    // Must cover every entry of kTypes, since nodes of all three types are added.
    Host host_{"a", "b", "c"};
    RecordingListener listener_;
    FunctionReporter reporter_;
    std::vector<TestObject*> objects_;
    std::map<const TestObject*, std::size_t> indexOf_;
    // Filled by prepareChanges(), read by the reporter and the model during the next pass, then
    // emptied by runPass().
    std::vector<Notification> pendingNotes_;
    std::vector<std::size_t> order_;
    std::string lastForm_;
};

TEST(ModelCheckTest, RandomGraphsBehaveAsTheModelSays) {
    int failures = 0;
    // Gives up after three failing seeds, since one fault tends to break many of them. ADD_FAILURE
    // does not end the test, so the seeds in between still run.
    for (int seed = 1; seed <= kSeeds && failures < 3; ++seed) {
        Scenario scenario(static_cast<unsigned>(seed));
        const std::string problem = scenario.run();
        if (!problem.empty()) {
            ADD_FAILURE() << "seed " << seed << ", " << problem;
            ++failures;
        }
    }
}

}  // namespace
