// With update threads, a pass must have the outcome of the serial pass: the
// same nodes updated, each once, each after all its parents that were
// updated in the pass (stamps taken inside update(), which runs on the
// manager's threads), the same statuses and the same answers to every query
// after each pass. Random DAGs with failures, suppressions, nodes without
// objects (accepted by a not-found handler), the cutoff on and off, both
// refresh modes, the three refresh forms that update and random update
// durations; each scenario runs serially and with 2, 3 and 8 threads.
//
// Seeds: 1 to DEPGRAPH_PARALLEL_SEEDS (default 60).
#include <support/TestHost.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kType = "p";

std::string nameOf(int i) { return "n" + std::to_string(i); }

// An object whose update() may run on any thread: it notes when it started
// and ended on one clock shared by all, and which thread ran it.
struct StampedObject : IUpdateable {
    StampedObject(std::atomic<long>& clock, std::vector<NodeInfo> parents)
        : clock(clock), parents(std::move(parents)) {}

    UpdateStatus update() override {
        started = ++clock;
        thread = std::this_thread::get_id();
        ++updates;
        if (spinMicros > 0) {
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::microseconds(spinMicros);
            while (std::chrono::steady_clock::now() < until) {
            }
        }
        ended = ++clock;
        return UpdateStatus(answer, answer >= UpdateStatus::Error ? "failed " + label : "");
    }
    std::vector<NodeInfo> getParentInfos() override { return parents; }

    std::atomic<long>& clock;
    std::vector<NodeInfo> parents;
    std::string label;
    int answer = UpdateStatus::Updated;
    int spinMicros = 0;
    // Written by the thread that runs update(), read after the pass.
    long started = 0;
    long ended = 0;
    int updates = 0;
    std::thread::id thread;
};

class StampedSource : public IUpdateableObjectSource {
public:
    IUpdateable* getUpdateable(const NodeInfo& node) override {
        const auto found = objects.find(node.name());
        return found == objects.end() ? nullptr : found->second.get();
    }
    std::map<std::string, std::unique_ptr<StampedObject>> objects;
};

// Calls on the calling thread only; counts them.
struct CountingListener : IUpdateListener {
    UpdateStatus nodeUpdated(IUpdateable*) override {
        onCaller = onCaller && std::this_thread::get_id() == caller;
        ++calls;
        return UpdateStatus();
    }
    void nodeDeleted(IUpdateable*) override {}
    std::thread::id caller = std::this_thread::get_id();
    bool onCaller = true;
    int calls = 0;
};

struct Shape {
    std::vector<std::vector<int>> parents;
    std::vector<bool> ghost;  // no object: the not-found handler accepts it
};

// One host over a shape.
struct World {
    World(const Shape& shape, unsigned threads, bool incremental, bool cutoff) : shape(shape) {
        for (int i = 0; i < static_cast<int>(shape.parents.size()); ++i) {
            if (shape.ghost[i]) {
                continue;
            }
            std::vector<NodeInfo> parents;
            for (const int parent : shape.parents[i]) {
                parents.emplace_back(kType, nameOf(parent));
            }
            auto object = std::make_unique<StampedObject>(clock, parents);
            object->label = nameOf(i);
            source.objects[nameOf(i)] = std::move(object);
        }
        manager.registerObjectSource(kType, source);
        manager.registerUpdateListener(kType, listener);
        manager.addUpdateableNotFoundErrorHandler(accepting);
        manager.setIncrementalRefresh(incremental);
        manager.setChangeCutoff(cutoff);
        manager.setUpdateThreads(threads);
        for (const auto& [name, object] : source.objects) {
            manager.notify(INodeListener::CreateNode, NodeInfo(kType, name));
        }
    }

    StampedObject* object(int i) {
        const auto found = source.objects.find(nameOf(i));
        return found == source.objects.end() ? nullptr : found->second.get();
    }

    // What a host can see after a pass; the updates as a set; and whether
    // each was once, after its parents updated in the pass, on the right
    // threads.
    std::string view(std::string& wrong) {
        std::ostringstream out;
        out << "updated:";
        const int count = static_cast<int>(shape.parents.size());
        for (int i = 0; i < count; ++i) {
            StampedObject* updated = object(i);
            if (updated == nullptr || updated->updates == 0) {
                continue;
            }
            out << " " << nameOf(i);
            if (updated->updates != 1) {
                wrong += nameOf(i) + " updated " + std::to_string(updated->updates) + " times; ";
            }
            for (const int parent : shape.parents[i]) {
                const StampedObject* above = object(parent);
                if (above != nullptr && above->updates > 0 && above->ended > updated->started) {
                    wrong += nameOf(i) + " started before its parent " + nameOf(parent) +
                             " ended; ";
                }
            }
            const bool onCaller = updated->thread == std::this_thread::get_id();
            if (manager.updateThreads() > 1 ? onCaller : !onCaller) {
                wrong += nameOf(i) + " ran on the wrong thread; ";
            }
        }
        out << "\nlistener calls: " << listener.calls << "\n";
        if (!listener.onCaller) {
            wrong += "a listener ran on another thread; ";
        }
        std::vector<std::string> nodeNames;
        for (int i = 0; i < count; ++i) {
            nodeNames.push_back(nameOf(i));
        }
        out << testhost::queriedState(manager, kType, nodeNames);
        return out.str();
    }

    void resetCounts() {
        for (auto& [name, object] : source.objects) {
            object->updates = 0;
            object->started = object->ended = 0;
        }
        listener.calls = 0;
    }

    const Shape& shape;
    std::atomic<long> clock{0};
    StampedSource source;
    CountingListener listener;
    testhost::TestNotFoundHandler accepting{true};
    DependencyManager manager;
};

int seedCount() { return testhost::seedsFrom("DEPGRAPH_PARALLEL_SEEDS", 60); }

TEST(ParallelComparisonTest, EveryPassHasTheOutcomeOfTheSerialPass) {
    const int seeds = seedCount();
    int failures = 0;
    int compared = 0;
    for (int seed = 1; seed <= seeds && failures < 3; ++seed) {
        std::mt19937 rng(static_cast<unsigned>(seed));
        const auto chance = [&](double p) { return std::uniform_real_distribution<>(0, 1)(rng) < p; };
        const auto pick = [&](int n) { return std::uniform_int_distribution<>(0, n - 1)(rng); };

        const int count = 6 + pick(35);
        Shape shape;
        shape.parents.resize(count);
        shape.ghost.resize(count);
        for (int i = 0; i < count; ++i) {
            shape.ghost[i] = i > 0 && chance(0.05);
            const int wanted = pick(4);
            for (int k = 0; k < wanted && i > 0; ++k) {
                const int parent = pick(i);
                if (std::find(shape.parents[i].begin(), shape.parents[i].end(), parent) ==
                    shape.parents[i].end()) {
                    shape.parents[i].push_back(parent);
                }
            }
        }
        const bool incremental = chance(0.5);
        const bool cutoff = chance(0.5);
        std::vector<std::unique_ptr<World>> worlds;
        for (const unsigned threads : {1u, 2u, 3u, 8u}) {
            worlds.push_back(std::make_unique<World>(shape, threads, incremental, cutoff));
        }
        std::ostringstream log;
        log << "seed " << seed << ", " << count << " nodes, "
            << (incremental ? "incremental" : "full") << (cutoff ? ", cutoff" : "") << "\n";
        for (int step = 0; step < 8; ++step) {
            // The same changes in every world.
            std::vector<std::pair<int, int>> answers;
            for (int i = 0; i < count; ++i) {
                const double roll = std::uniform_real_distribution<>(0, 1)(rng);
                answers.emplace_back(i, roll < 0.55   ? UpdateStatus::Updated
                                        : roll < 0.8  ? 0
                                        : roll < 0.9  ? UpdateStatus::Error
                                        : roll < 0.95 ? UpdateStatus::Suppressed
                                                      : 8);
            }
            const int spin = chance(0.3) ? 200 : 0;
            std::vector<int> reported;
            for (int r = pick(4); r >= 0; --r) {
                reported.push_back(pick(count));
            }
            const int suppressed = chance(0.2) ? pick(count) : -1;
            const int released = chance(0.2) ? pick(count) : -1;
            const int form = pick(3);  // every node, one type, a list
            std::vector<NodeInfo> listed;
            for (int i = 0; i < count; ++i) {
                if (chance(0.4)) {
                    listed.emplace_back(kType, nameOf(i));
                }
            }
            log << "step " << step << ": form " << form << ", reported";
            for (const int r : reported) {
                log << " " << nameOf(r);
            }
            log << (suppressed >= 0 ? ", suppress " + nameOf(suppressed) : "")
                << (released >= 0 ? ", release " + nameOf(released) : "") << "\n";

            std::vector<std::string> views;
            std::string wrong;
            for (auto& world : worlds) {
                world->resetCounts();
                for (const auto& [i, answer] : answers) {
                    if (StampedObject* object = world->object(i)) {
                        object->answer = answer;
                        object->spinMicros = spin > 0 && i % 3 == 0 ? spin : 0;
                    }
                }
                for (const int r : reported) {
                    world->manager.notify(INodeListener::ModifyNode, NodeInfo(kType, nameOf(r)));
                }
                if (suppressed >= 0) {
                    world->manager.suppress(NodeInfo(kType, nameOf(suppressed)));
                }
                if (released >= 0) {
                    world->manager.unsuppress(NodeInfo(kType, nameOf(released)));
                }
                std::string thrown;
                try {
                    if (form == 0) {
                        world->manager.refreshDependenciesAndUpdateNodes();
                    } else if (form == 1) {
                        world->manager.refreshDependenciesAndUpdateNodes(kType);
                    } else {
                        world->manager.refreshDependenciesAndUpdateNodes(listed);
                    }
                } catch (const std::exception& error) {
                    thrown = std::string("threw: ") + error.what() + "\n";
                }
                std::string own;
                views.push_back(thrown + world->view(own));
                if (!own.empty()) {
                    wrong += "threads " + std::to_string(world->manager.updateThreads()) + ": " +
                             own + "\n";
                }
            }
            ++compared;
            bool agreed = wrong.empty();
            for (std::size_t w = 1; w < views.size(); ++w) {
                agreed = agreed && views[w] == views[0];
            }
            if (!agreed) {
                ++failures;
                std::ostringstream graph;
                for (int i = 0; i < count; ++i) {
                    graph << "  " << nameOf(i) << (shape.ghost[i] ? " (no object)" : "") << " <-";
                    for (const int parent : shape.parents[i]) {
                        graph << " " << nameOf(parent);
                    }
                    graph << "\n";
                }
                std::string all;
                for (std::size_t w = 0; w < views.size(); ++w) {
                    all += "with " + std::to_string(worlds[w]->manager.updateThreads()) +
                           " threads:\n" + views[w];
                }
                ADD_FAILURE() << log.str() << "graph:\n" << graph.str() << wrong << all;
                break;
            }
        }
    }
    std::printf("[ parallel ] %d passes compared\n", compared);
}

}  // namespace
