// With the change cutoff on, an incremental manager must update exactly what
// a full-refresh manager updates, in the same order, and leave the same
// states: random DAGs in which one or two nodes change at a time (the case
// where the incremental refresh can wait for the changed node's answer
// before marking anything below it), with non-primary and suppressed nodes,
// objects answering 0 mostly, and now and then Updated, an error or a
// suppression.
//
// Seeds: 1 to DEPGRAPH_CUTOFF_SEEDS (default 300, well under a second).
#include <support/TestHost.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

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

struct Shape {
    std::vector<std::vector<int>> parents;
    std::vector<bool> primary;
};

// One host over a shape: its objects answer from `answers`, and the order of
// updates is recorded.
struct World {
    // Both modes are set before any node is reported. No refresh is requested here, so step 0 of
    // the test is the first to process the reported nodes. The update callbacks keep `this`, so a
    // World has to stay where it was built.
    World(const Shape& shape, bool incremental, const std::vector<int>& answers)
        : answers(answers) {
        const int count = static_cast<int>(shape.parents.size());
        for (int i = 0; i < count; ++i) {
            std::vector<NodeInfo> parents;
            for (const int parent : shape.parents[i]) {
                parents.emplace_back(kType, name(parent), shape.primary[parent]);
            }
            TestObject& object = source.add(kType, name(i), parents);
            object.onUpdate = [this, i] {
                order.push_back(name(i));
                // Goes through `this` because the constructor parameter has the same name. The
                // member is what the test edits between steps, so a new answer counts from the
                // next update on.
                const int answer = this->answers[i];
                return UpdateStatus(answer, answer >= UpdateStatus::Error ? "failed " + name(i)
                                                                          : std::string());
            };
        }
        manager.registerObjectSource(kType, source);
        manager.setChangeCutoff(true);
        manager.setIncrementalRefresh(incremental);
        for (int i = 0; i < count; ++i) {
            manager.notify(INodeListener::CreateNode, NodeInfo(kType, name(i), shape.primary[i]));
        }
    }

    static std::string name(int i) { return "n" + std::to_string(i); }

    // What a host can see of the manager, in one text.
    std::string view(int count) const {
        std::ostringstream out;
        const auto list = [&](const char* label, const std::vector<NodeInfo>& nodes) {
            out << label << ":";
            for (const NodeInfo& node : nodes) {
                out << " " << node.name();
            }
            out << "\n";
        };
        // Writes the label line only. The recorded order holds plain names rather than NodeInfos,
        // so the loop below puts them on the following line.
        list("updated", {});
        for (const std::string& updated : order) {
            out << " " << updated;
        }
        out << "\n";
        list("pending", manager.getPending());
        list("in error", manager.getInError());
        list("blocked", manager.getBlockedByError());
        list("suppressed", manager.getSuppressed());
        list("held back", manager.getSuppressedByDependency());
        for (int i = 0; i < count; ++i) {
            const std::optional<UpdateStatus> status =
                manager.getLastUpdateStatus(NodeInfo(kType, name(i)));
            // A node without a status gets no line, so a status that only one manager holds also
            // makes the texts differ.
            if (status) {
                out << name(i) << " " << status->result << " " << status->message << "\n";
            }
        }
        return out.str();
    }

    std::vector<int> answers;
    // Declared before the manager, so it is destroyed after the manager it is registered with.
    TestSource source;
    DependencyManager manager;
    std::vector<std::string> order;
};

int seedCount() {
    if (const char* text = std::getenv("DEPGRAPH_CUTOFF_SEEDS")) {
        // atoi gives 0 for text that does not start with a number, so such text falls back to the
        // default just as zero and negative values do.
        const int seeds = std::atoi(text);
        if (seeds > 0) {
            return seeds;
        }
    }
    return 300;
}

TEST(CutoffIncrementalAgreementTest, OneChangeAtATimeUpdatesWhatAFullRefreshUpdates) {
    const int seeds = seedCount();
    int failures = 0;
    for (int seed = 1; seed <= seeds && failures < 3; ++seed) {
        // One generator feeds the shape and all steps of a seed. Adding, removing or reordering a
        // draw therefore changes everything that follows it, and a known seed then stands for
        // another scenario.
        std::mt19937 rng(static_cast<unsigned>(seed));
        const auto chance = [&](double p) { return std::uniform_real_distribution<>(0, 1)(rng) < p; };
        // Gives 0 to n - 1, so n must be at least 1.
        const auto pick = [&](int n) { return std::uniform_int_distribution<>(0, n - 1)(rng); };

        // Between 4 and 15 nodes.
        const int count = 4 + pick(12);
        Shape shape;
        shape.parents.resize(count);
        shape.primary.resize(count);
        for (int i = 0; i < count; ++i) {
            shape.primary[i] = !chance(0.2);
            // Parents are taken from lower indices only, which rules out cycles: node 3 may name
            // 0, 1 and 2, and node 0 has no parents.
            for (int j = 0; j < i; ++j) {
                if (chance(0.3)) {
                    shape.parents[i].push_back(j);
                }
            }
        }
        std::vector<int> answers(count, 0);
        World full(shape, false, answers);
        World incremental(shape, true, answers);
        // The action runs twice, so it must not draw from the generator itself, or the two hosts
        // would get different values.
        const auto both = [&](auto&& action) {
            action(full);
            action(incremental);
        };

        std::ostringstream log;
        bool agreed = true;
        for (int step = 0; step < 40 && agreed; ++step) {
            const int node = pick(count);
            const double roll = std::uniform_real_distribution<>(0, 1)(rng);
            // About 60% answer 0, 25% Updated, 8% Error and 7% Suppressed; a roll of 0.7 gives
            // Updated. The answer stays in force until the same node is picked again.
            const int answer = roll < 0.6 ? 0 : roll < 0.85 ? UpdateStatus::Updated
                               : roll < 0.93 ? UpdateStatus::Error : UpdateStatus::Suppressed;
            both([&](World& world) { world.answers[node] = answer; });
            log << step << ": " << World::name(node) << " answers " << answer;
            if (chance(0.1)) {
                const int other = pick(count);
                const bool on = chance(0.5);
                log << ", " << (on ? "suppress " : "unsuppress ") << World::name(other);
                both([&](World& world) {
                    const NodeInfo info(kType, World::name(other));
                    on ? world.manager.suppress(info) : world.manager.unsuppress(info);
                });
            }
            const int reports = chance(0.8) ? 1 : 2;
            for (int r = 0; r < reports; ++r) {
                // The first report names the node whose answer was just changed. A second one
                // names a random node, which may be the same one again, so duplicate reports occur
                // too.
                const int reported = r == 0 ? node : pick(count);
                log << ", report " << World::name(reported);
                both([&](World& world) {
                    world.manager.notify(INodeListener::ModifyNode,
                                         NodeInfo(kType, World::name(reported),
                                                  shape.primary[reported]));
                });
            }
            // One step in ten only refreshes, so the states are also compared without an update
            // pass after the refresh.
            const bool updates = !chance(0.1);
            log << (updates ? ", refresh and update\n" : ", refresh\n");
            both([&](World& world) {
                // Without this, the order would still hold the updates of earlier steps, and a
                // step that only refreshes would show them as its own.
                world.order.clear();
                if (updates) {
                    world.manager.refreshDependenciesAndUpdateNodes();
                } else {
                    world.manager.refreshDependencies();
                }
            });
            const std::string expected = full.view(count);
            const std::string actual = incremental.view(count);
            if (expected != actual) {
                // Ends this seed's steps, since the two managers keep their states and later steps
                // would start from different ones. ADD_FAILURE does not leave the test, so the
                // next seed still runs.
                agreed = false;
                ++failures;
                std::ostringstream graph;
                for (int i = 0; i < count; ++i) {
                    graph << "  " << World::name(i) << (shape.primary[i] ? "" : " non-primary")
                          << " <-";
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
    }
}

}  // namespace
