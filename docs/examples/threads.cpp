// Threads: two managers, each with its own objects, used on two threads at
// once. Callbacks run on the thread that called into the manager.
#include <depgraph/depgraph.h>

#include <iostream>
#include <string>
#include <thread>
#include <vector>

// A chain of steps: step i needs step i - 1.
struct Chain : IUpdateableObjectSource {
    struct Step : IUpdateable {
        int index = 0;
        int updates = 0;
        bool onCallingThread = true;
        std::thread::id caller;
        UpdateStatus update() override {
            ++updates;
            onCallingThread = onCallingThread && std::this_thread::get_id() == caller;
            return {UpdateStatus::Updated, ""};
        }
        std::vector<NodeInfo> getParentInfos() override {
            if (index == 0) {
                return {};
            }
            return {NodeInfo("step", std::to_string(index - 1), false)};
        }
    };

    explicit Chain(int length) : steps(static_cast<std::size_t>(length)) {
        for (int i = 0; i < length; ++i) {
            steps[static_cast<std::size_t>(i)].index = i;
        }
    }
    IUpdateable* getUpdateable(const NodeInfo& node) override {
        return &steps.at(std::stoul(node.name()));
    }
    std::vector<Step> steps;
};

// One thread's work: its own manager over its own chain, refreshed after
// each change to the first step.
void build(Chain& chain, int rounds) {
    for (Chain::Step& step : chain.steps) {
        step.caller = std::this_thread::get_id();
    }
    DependencyManager manager;
    manager.registerObjectSource("step", chain);
    const std::string last = std::to_string(chain.steps.size() - 1);
    manager.notify(INodeListener::CreateNode, NodeInfo("step", last));
    for (int round = 0; round < rounds; ++round) {
        manager.notify(INodeListener::ModifyNode, NodeInfo("step", "0", false));
        manager.refreshDependenciesAndUpdateNodes();
    }
}

int main() {
    Chain first(1000);
    Chain second(500);
    std::thread one(build, std::ref(first), 20);
    std::thread two(build, std::ref(second), 30);
    one.join();
    two.join();

    for (const Chain* chain : {&first, &second}) {
        bool everyStepEveryRound = true;
        bool onCallingThread = true;
        for (const Chain::Step& step : chain->steps) {
            everyStepEveryRound = everyStepEveryRound && step.updates == chain->steps.front().updates;
            onCallingThread = onCallingThread && step.onCallingThread;
        }
        std::cout << chain->steps.size() << " steps: each updated " << chain->steps.front().updates
                  << " times" << (everyStepEveryRound ? "" : " (NOT every step)")
                  << ", always on the thread that called refresh: "
                  << (onCallingThread ? "yes" : "no") << "\n";
    }
}
