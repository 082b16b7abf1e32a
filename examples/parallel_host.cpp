// A host whose updates take time: a pretend build of 240 steps in layers,
// each step spinning for 4 ms as a compile would, run once with the serial
// pass and once with an update thread per core (setUpdateThreads). It
// prints both wall times and checks that both runs updated every step once,
// after its inputs.
#include <depgraph/depgraph.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLayers = 8;
constexpr int kWidth = 30;
constexpr auto kWork = std::chrono::milliseconds(4);

std::string nameOf(int layer, int i) {
    return "step" + std::to_string(layer) + "_" + std::to_string(i);
}

// One step: it depends on three steps of the layer above, and its update
// busy-works for kWork. update() may run on any thread: it writes only its
// own fields and one shared atomic counter.
class Step : public IUpdateable {
public:
    Step(std::atomic<int>& clock, std::vector<NodeInfo> inputs)
        : clock_(clock), inputs_(std::move(inputs)) {}

    UpdateStatus update() override {
        started = ++clock_;
        const Clock::time_point until = Clock::now() + kWork;
        while (Clock::now() < until) {
        }
        finished = ++clock_;
        ++updates;
        return UpdateStatus(UpdateStatus::Updated, "");
    }
    std::vector<NodeInfo> getParentInfos() override { return inputs_; }

    const std::vector<NodeInfo>& inputs() const { return inputs_; }
    int started = 0;
    int finished = 0;
    int updates = 0;

private:
    std::atomic<int>& clock_;
    std::vector<NodeInfo> inputs_;
};

class Build : public IUpdateableObjectSource {
public:
    Build() {
        for (int layer = 0; layer < kLayers; ++layer) {
            for (int i = 0; i < kWidth; ++i) {
                std::vector<NodeInfo> inputs;
                for (int k = 0; layer > 0 && k < 3; ++k) {
                    inputs.emplace_back("step", nameOf(layer - 1, (i + 7 * k) % kWidth));
                }
                steps_[nameOf(layer, i)] = std::make_unique<Step>(clock_, inputs);
            }
        }
    }
    IUpdateable* getUpdateable(const NodeInfo& node) override {
        const auto found = steps_.find(node.name());
        return found == steps_.end() ? nullptr : found->second.get();
    }

    // Runs a full build with `threads` update threads; the wall time in ms.
    double run(unsigned threads) {
        for (auto& [name, step] : steps_) {
            step->updates = 0;
        }
        DependencyManager manager;
        manager.registerObjectSource("step", *this);
        manager.setUpdateThreads(threads);
        for (const auto& [name, step] : steps_) {
            manager.notify(INodeListener::CreateNode, NodeInfo("step", name));
        }
        const Clock::time_point start = Clock::now();
        manager.refreshDependenciesAndUpdateNodes();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

    // Every step updated once, after each of its inputs.
    bool inOrder() const {
        for (const auto& [name, step] : steps_) {
            if (step->updates != 1) {
                return false;
            }
            for (const NodeInfo& input : step->inputs()) {
                if (steps_.at(input.name())->finished > step->started) {
                    return false;
                }
            }
        }
        return true;
    }

private:
    std::atomic<int> clock_{0};
    std::map<std::string, std::unique_ptr<Step>> steps_;
};

}  // namespace

int main() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    Build build;
    std::printf("%d steps in %d layers, each update %lld ms of work\n", kLayers * kWidth,
                kLayers, static_cast<long long>(kWork.count()));
    const double serial = build.run(1);
    const bool serialOk = build.inOrder();
    std::printf("  1 thread:   %7.1f ms  every step once, after its inputs: %s\n", serial,
                serialOk ? "yes" : "NO");
    const double parallel = build.run(cores);
    const bool parallelOk = build.inOrder();
    std::printf("%3u threads: %7.1f ms  every step once, after its inputs: %s  (%.1fx faster)\n",
                cores, parallel, parallelOk ? "yes" : "NO", serial / parallel);
    return serialOk && parallelOk ? 0 : 1;
}
