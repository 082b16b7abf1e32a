// With the change cutoff on, an incremental manager must update exactly what
// a full-refresh manager updates, in the same order, and leave the same
// states (except for one documented order: when the one changed node of a
// store of primary, unsuppressed nodes answers Updated, the incremental pass
// updates the nodes below it by depth, then name): random DAGs in which one
// or two nodes change at a time, with
// non-primary and suppressed nodes (and, in a second test, with neither),
// objects answering 0 mostly, and now and then Updated, an error, a
// suppression or a flag beyond those (8, 9).
// Callbacks act while the pass runs: an update or a listener of the changed
// node (and now and then of another one) reports an ancestor, a descendant
// or any node, creates a node not stored yet, throws, or asks the queries,
// whose answers are compared with the rest.
//
// Seeds: 1 to DEPGRAPH_CUTOFF_SEEDS (default 300: about 2 s in the dev preset,
// 7 s under the address sanitizer).
#include <support/TestHost.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using testhost::RecordingListener;
using testhost::TestObject;
using testhost::TestSource;

// Plays one random scenario per seed through two hosts that differ only in the incremental flag.
// Each step changes an answer, sends reports and refreshes through a helper that runs the same
// action on the full host and then on the incremental one, after which the text views of both are
// compared. Random draws are made outside those actions, so both hosts get identical input. Node
// states carry over from step to step, while the recorded update order covers one step. The first
// disagreement ends its seed with a printout of the graph and steps, and the third failing seed
// ends the test.
const std::string kType = "t";

// The first `stored` nodes are created at the start; the others have
// objects only, until a callback creates them.
struct Shape {
    std::vector<std::vector<int>> parents;
    std::vector<bool> primary;
    int stored = 0;

    int size() const { return static_cast<int>(parents.size()); }
    // Whether `ancestor` is reached from `node` through parent lists.
    bool reaches(int node, int ancestor) const {
        std::vector<int> stack{node};
        std::vector<bool> seen(parents.size(), false);
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            for (const int parent : parents[at]) {
                if (parent == ancestor) {
                    return true;
                }
                if (!seen[parent]) {
                    seen[parent] = true;
                    stack.push_back(parent);
                }
            }
        }
        return false;
    }
};

// What a node's update or listener does the first time it is called after
// being armed.
struct Effect {
    enum Kind { Report, Create, Throw, Query } kind = Query;
    int target = 0;  // the node reported or created
};

// One host over a shape: its objects answer from `answers`, its listener
// answers 0, armed callbacks act (Effect), and the order of updates, the
// answers of queries asked from callbacks and the exceptions refreshes end
// with are recorded.
struct World {
    World(const Shape& shape, bool incremental, const std::vector<int>& answers)
        : shape(shape), answers(answers) {
        for (int i = 0; i < shape.size(); ++i) {
            std::vector<NodeInfo> parents;
            for (const int parent : shape.parents[i]) {
                parents.emplace_back(kType, name(parent), shape.primary[parent]);
            }
            TestObject& object = source.add(kType, name(i), parents);
            indexOf[&object] = i;
            object.onUpdate = [this, i] {
                fire(i, false);
                order.push_back(name(i));
                const int answer = this->answers[i];
                beyondFlags += (answer & 8) != 0 ? 1 : 0;
                return UpdateStatus(answer, answer >= UpdateStatus::Error ? "failed " + name(i)
                                                                          : std::string());
            };
        }
        listener.onUpdated = [this](IUpdateable* object) {
            fire(indexOf.at(object), true);
            return UpdateStatus();
        };
        manager.registerObjectSource(kType, source);
        manager.registerUpdateListener(kType, listener);
        manager.setChangeCutoff(true);
        manager.setIncrementalRefresh(incremental);
        for (int i = 0; i < shape.stored; ++i) {
            manager.notify(INodeListener::CreateNode, NodeInfo(kType, name(i), shape.primary[i]));
        }
    }

    static std::string name(int i) { return "n" + std::to_string(i); }

    void fire(int node, bool inListener) {
        const auto found = armed.find({node, inListener});
        if (found == armed.end()) {
            return;
        }
        const Effect effect = found->second;
        armed.erase(found);
        ++fired[effect.kind];
        const NodeInfo target(kType, name(effect.target), shape.primary[effect.target]);
        switch (effect.kind) {
            case Effect::Report:
                order.push_back("(" + name(node) + " reports " + name(effect.target) + ")");
                manager.notify(INodeListener::ModifyNode, target);
                break;
            case Effect::Create:
                order.push_back("(" + name(node) + " creates " + name(effect.target) + ")");
                manager.notify(INodeListener::CreateNode, target);
                break;
            case Effect::Throw:
                throw std::runtime_error("thrown by " + name(node));
            case Effect::Query: {
                std::ostringstream seen;
                const auto list = [&](const char* label, const std::vector<NodeInfo>& nodes) {
                    seen << " " << label << ":";
                    for (const NodeInfo& info : nodes) {
                        seen << " " << info.name();
                    }
                };
                seen << name(node) << (inListener ? " listener sees" : " update sees");
                list("pending", manager.getPending());
                list("in error", manager.getInError());
                list("blocked", manager.getBlockedByError());
                list("held back", manager.getSuppressedByDependency());
                order.push_back("(" + seen.str() + ")");
                break;
            }
        }
    }

    template <typename Refresh>
    void refresh(Refresh&& call) {
        armed = std::move(armedForStep);
        armedForStep.clear();
        try {
            call();
        } catch (const std::exception& error) {
            order.push_back(std::string("threw: ") + error.what());
        }
        armed.clear();
    }

    // What a host can see of the manager, in one text.
    std::string view() const {
        const int count = shape.size();
        std::ostringstream out;
        out << "updated:\n";
        for (const std::string& updated : order) {
            out << " " << updated;
        }
        out << "\n";
        std::vector<std::string> nodeNames;
        for (int i = 0; i < count; ++i) {
            nodeNames.push_back(name(i));
        }
        out << testhost::queriedState(manager, kType, nodeNames);
        return out.str();
    }

    const Shape& shape;
    std::vector<int> answers;
    std::set<int> suppressed;
    TestSource source;
    RecordingListener listener;
    std::map<const IUpdateable*, int> indexOf;
    // Armed for the next refresh; the effects not fired by its end are dropped.
    std::map<std::pair<int, bool>, Effect> armedForStep;
    std::map<std::pair<int, bool>, Effect> armed;
    DependencyManager manager;
    std::vector<std::string> order;
    // What the callbacks did, over the whole run: effects fired by kind, and
    // updates that answered 8 or 9.
    std::map<Effect::Kind, int> fired;
    int beyondFlags = 0;
};

int seedCount() { return testhost::seedsFrom("DEPGRAPH_CUTOFF_SEEDS", 300); }

const char* effectName(Effect::Kind kind) {
    switch (kind) {
        case Effect::Report:
            return "reports";
        case Effect::Create:
            return "creates";
        case Effect::Throw:
            return "throws";
        case Effect::Query:
            return "asks the queries";
    }
    return "?";
}

// Whether the incremental pass may have gone by depth: the changed node
// answered Updated in a store of primary nodes none of which is suppressed.
bool mayGoByDepth(const Shape& shape, const World& world, int changed) {
    if (world.answers[changed] != UpdateStatus::Updated || !world.suppressed.empty()) {
        return false;
    }
    for (const NodeInfo& node : world.manager.allNodes()) {
        for (int i = 0; i < shape.size(); ++i) {
            if (node.name() == World::name(i) && !shape.primary[i]) {
                return false;
            }
        }
    }
    return true;
}

// CallbacksActed: callbacks acted after the changed node, or a node below
// it answered a flag beyond the known ones; what follows depends on the order.
enum class ByDepth { Same, CallbacksActed, Differs };

// Compares a step in which the incremental pass went by depth: after the
// changed node, the full pass's updates in order of depth (the longest chain
// of parents above a node), then name, and everything else alike.
ByDepth compareByDepth(const Shape& shape, const World& full, const World& incremental,
                       int changed) {
    const std::vector<std::string>& walked = full.order;
    const auto at = std::find(walked.begin(), walked.end(), World::name(changed));
    if (at == walked.end()) {
        return ByDepth::Differs;
    }
    const std::vector<std::string> head(walked.begin(), at + 1);
    std::vector<std::string> rest(at + 1, walked.end());
    for (const std::string& entry : rest) {
        if (entry.front() == '(' || entry.rfind("threw", 0) == 0) {
            return ByDepth::CallbacksActed;
        }
        // A node answering a flag beyond the known ones (8) is done, not
        // failed: a child blocks on it only when updated on the same walk
        // towards the parents, which differs between the orders.
        if ((full.answers[std::stoi(entry.substr(1))] & 8) != 0) {
            return ByDepth::CallbacksActed;
        }
    }
    std::vector<int> depth(static_cast<std::size_t>(shape.size()), 0);
    std::map<std::string, int> depthOf;
    for (int i = 0; i < shape.size(); ++i) {
        for (const int parent : shape.parents[i]) {
            depth[i] = std::max(depth[i], depth[parent] + 1);
        }
        depthOf[World::name(i)] = depth[i];
    }
    std::sort(rest.begin(), rest.end(), [&](const std::string& a, const std::string& b) {
        return std::make_pair(depthOf.at(a), a) < std::make_pair(depthOf.at(b), b);
    });
    std::vector<std::string> expected = head;
    expected.insert(expected.end(), rest.begin(), rest.end());
    if (incremental.order != expected) {
        return ByDepth::Differs;
    }
    // Past the first two lines (the updates) the views agree.
    const auto tail = [](const std::string& view) {
        return view.substr(view.find('\n', view.find('\n') + 1));
    };
    return tail(full.view()) == tail(incremental.view()) ? ByDepth::Same : ByDepth::Differs;
}

// `plain`: every node primary and none suppressed, the worlds in which an
// incremental pass under the cutoff may leave the descendants of a lone
// changed node unmarked until a callback or the answer needs them.
void runAgreement(bool plain) {
    const int seeds = seedCount();
    int failures = 0;
    struct {
        int checked = 0;  // steps that went by depth, as documented
        int parted = 0;   // ... where callbacks acted after the changed node
    } byDepth;
    std::map<Effect::Kind, int> fired;
    int beyondFlags = 0;
    for (int seed = 1; seed <= seeds && failures < 3; ++seed) {
        std::mt19937 rng(static_cast<unsigned>(seed));
        const auto chance = [&](double p) { return std::uniform_real_distribution<>(0, 1)(rng) < p; };
        const auto pick = [&](int n) { return std::uniform_int_distribution<>(0, n - 1)(rng); };

        const int count = 4 + pick(12);
        const int total = count + 3;  // three more for callbacks to create
        Shape shape;
        shape.stored = count;
        shape.parents.resize(total);
        shape.primary.resize(total);
        for (int i = 0; i < total; ++i) {
            const bool nonPrimary = chance(0.2);
            shape.primary[i] = plain || !nonPrimary;
            for (int j = 0; j < std::min(i, count); ++j) {
                if (chance(0.3)) {
                    shape.parents[i].push_back(j);
                }
            }
        }
        std::vector<int> answers(total, 0);
        World full(shape, false, answers);
        World incremental(shape, true, answers);
        const auto both = [&](auto&& action) {
            action(full);
            action(incremental);
        };

        std::ostringstream log;
        bool agreed = true;
        for (int step = 0; step < 40 && agreed; ++step) {
            const int node = pick(count);
            const double roll = std::uniform_real_distribution<>(0, 1)(rng);
            const int answer = roll < 0.5    ? 0
                               : roll < 0.72 ? UpdateStatus::Updated
                               : roll < 0.8  ? UpdateStatus::Error
                               : roll < 0.86 ? UpdateStatus::Suppressed
                               : roll < 0.93 ? 8
                                             : 8 | UpdateStatus::Updated;
            both([&](World& world) { world.answers[node] = answer; });
            log << step << ": " << World::name(node) << " answers " << answer;
            // Callbacks that act during the pass: mostly the changed node's,
            // now and then another node's.
            const int other = pick(count);
            for (int armedNode : {node, other}) {
                if ((armedNode == other && other == node) ||
                    !chance(armedNode == node ? 0.5 : 0.2)) {
                    continue;
                }
                Effect effect;
                const double kind = std::uniform_real_distribution<>(0, 1)(rng);
                std::vector<int> related;
                const bool upward = chance(0.5);
                for (int other = 0; other < count; ++other) {
                    if (upward ? shape.reaches(armedNode, other) : shape.reaches(other, armedNode)) {
                        related.push_back(other);
                    }
                }
                if (kind < 0.45) {
                    effect.kind = Effect::Report;
                    effect.target = !related.empty() && !chance(0.2)
                                        ? related[static_cast<std::size_t>(
                                              pick(static_cast<int>(related.size())))]
                                        : pick(count);
                } else if (kind < 0.6) {
                    effect.kind = Effect::Create;
                    effect.target = count + pick(total - count);
                } else if (kind < 0.75) {
                    effect.kind = Effect::Throw;
                } else {
                    effect.kind = Effect::Query;
                }
                const bool inListener = chance(0.4);
                log << ", " << World::name(armedNode) << (inListener ? "'s listener " : "'s update ")
                    << effectName(effect.kind);
                if (effect.kind == Effect::Report || effect.kind == Effect::Create) {
                    log << " " << World::name(effect.target);
                }
                both([&](World& world) { world.armedForStep[{armedNode, inListener}] = effect; });
            }
            if (chance(0.1)) {
                const int other = pick(count);
                const bool on = chance(0.5);
                if (!plain) {
                    log << ", " << (on ? "suppress " : "unsuppress ") << World::name(other);
                    both([&](World& world) {
                        const NodeInfo info(kType, World::name(other));
                        on ? world.manager.suppress(info) : world.manager.unsuppress(info);
                        on ? void(world.suppressed.insert(other))
                           : void(world.suppressed.erase(other));
                    });
                }
            }
            const int reports = chance(0.8) ? 1 : 2;
            for (int r = 0; r < reports; ++r) {
                const int reported = r == 0 ? node : pick(count);
                log << ", report " << World::name(reported);
                both([&](World& world) {
                    world.manager.notify(INodeListener::ModifyNode,
                                         NodeInfo(kType, World::name(reported),
                                                  shape.primary[reported]));
                });
            }
            const bool updates = !chance(0.1);
            log << (updates ? ", refresh and update\n" : ", refresh\n");
            both([&](World& world) {
                world.order.clear();
                world.refresh([&] {
                    if (updates) {
                        world.manager.refreshDependenciesAndUpdateNodes();
                    } else {
                        world.manager.refreshDependencies();
                    }
                });
            });
            const std::string expected = full.view();
            const std::string actual = incremental.view();
            if (expected != actual && mayGoByDepth(shape, full, node)) {
                switch (compareByDepth(shape, full, incremental, node)) {
                    case ByDepth::Same:
                        ++byDepth.checked;
                        continue;
                    case ByDepth::CallbacksActed:
                        // What the two orders let callbacks see and do
                        // differs: the worlds part here.
                        ++byDepth.parted;
                        agreed = false;
                        continue;
                    case ByDepth::Differs:
                        break;
                }
            }
            if (expected != actual) {
                agreed = false;
                ++failures;
                std::ostringstream graph;
                for (int i = 0; i < total; ++i) {
                    graph << "  " << World::name(i) << (shape.primary[i] ? "" : " non-primary")
                          << (i < count ? "" : " not stored at first") << " <-";
                    for (const int parent : shape.parents[i]) {
                        graph << " " << World::name(parent);
                    }
                    graph << "\n";
                }
                ADD_FAILURE() << "seed " << seed << ", step " << step << "\ngraph:\n"
                              << graph.str() << "steps:\n"
                              << log.str() << "full:\n"
                              << expected << "incremental:\n"
                              << actual;
            }
        }
        for (const auto& [kind, count] : incremental.fired) {
            fired[kind] += count;
        }
        beyondFlags += incremental.beyondFlags;
    }
    std::printf("[ cutoff ] %s worlds, callbacks fired: %d reports, %d creations, %d throws, "
                "%d queries; %d updates answered 8 or 9; %d passes by depth (%d with "
                "callbacks acting or flags beyond Updated after the changed node, where the "
                "run ends)\n",
                plain ? "plain" : "mixed", fired[Effect::Report], fired[Effect::Create],
                fired[Effect::Throw], fired[Effect::Query], beyondFlags,
                byDepth.checked + byDepth.parted, byDepth.parted);
    if (failures > 0 || seeds < 100) {
        return;
    }
    // The worlds reach what they are meant to.
    for (const Effect::Kind kind : {Effect::Report, Effect::Create, Effect::Throw, Effect::Query}) {
        EXPECT_GT(fired[kind], 0) << effectName(kind);
    }
    EXPECT_GT(beyondFlags, 0);
    if (plain) {
        EXPECT_GT(byDepth.checked, 0);
    }
}

TEST(CutoffIncrementalAgreementTest, OneChangeAtATimeUpdatesWhatAFullRefreshUpdates) {
    runAgreement(false);
}

TEST(CutoffIncrementalAgreementTest, InPlainWorldsUpdatesWhatAFullRefreshUpdates) {
    runAgreement(true);
}

}  // namespace
