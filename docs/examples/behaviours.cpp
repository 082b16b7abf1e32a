// Behaviours hosts may notice: how often objects are asked for their
// parents and told to update, when the prune loop ends, and a deep graph.
#include <depgraph/depgraph.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

struct Step : IUpdateable {
    std::string name;
    std::vector<NodeInfo> parents;
    int asked = 0;
    int updates = 0;
    bool failing = false;
    UpdateStatus update() override {
        ++updates;
        return {failing ? UpdateStatus::Error : UpdateStatus::Updated, ""};
    }
    std::vector<NodeInfo> getParentInfos() override {
        ++asked;
        return parents;
    }
};

struct Steps : IUpdateableObjectSource {
    std::map<std::string, Step> byName;
    Step& add(const std::string& name, std::vector<NodeInfo> parents = {}) {
        Step& step = byName[name];
        step.name = name;
        step.parents = std::move(parents);
        return step;
    }
    IUpdateable* getUpdateable(const NodeInfo& node) override {
        auto it = byName.find(node.name());
        return it == byName.end() ? nullptr : &it->second;
    }
    void report() {
        for (const auto& [name, step] : byName) {
            std::cout << "  " << name << ": asked for parents " << step.asked << ", updated "
                      << step.updates << "\n";
            byName[name].asked = byName[name].updates = 0;
        }
    }
};

NodeInfo step(const std::string& name) { return NodeInfo("step", name); }

// Removes the unreferenced nodes whose names start with "tmp", one per call,
// and says whether it removed one.
struct TmpPruner : IPruneUnreferencedNodes {
    DependencyManager* manager = nullptr;
    int calls = 0;
    bool prune() override {
        ++calls;
        for (const NodeInfo& node : manager->unreferencedNodes()) {
            if (node.name().rfind("tmp", 0) == 0) {
                manager->notify(INodeListener::DeleteNode, node);
                return true;
            }
        }
        return false;
    }
};

int main() {
    // A diamond: top needs left and right, both need base.
    Steps steps;
    steps.add("base");
    steps.add("left", {step("base")});
    steps.add("right", {step("base")});
    steps.add("top", {step("left"), step("right")});

    DependencyManager manager;
    manager.registerObjectSource("step", steps);
    manager.notify(INodeListener::CreateNode, step("top"));
    std::cout << "a diamond, one refresh and update: each node asked once, updated once\n";
    manager.refreshDependenciesAndUpdateNodes();
    steps.report();

    std::cout << "base fails: worked on once, though two nodes need it\n";
    steps.byName["base"].failing = true;
    manager.notify(INodeListener::ModifyNode, step("base"));
    manager.refreshDependenciesAndUpdateNodes();
    steps.report();
    steps.byName["base"].failing = false;

    // tmp2 needs tmp1; nothing needs tmp2. The pruner removes tmp2, which
    // leaves tmp1 unreferenced at the next expansion, and so on.
    steps.add("tmp1");
    steps.add("tmp2", {step("tmp1")});
    TmpPruner pruner;
    pruner.manager = &manager;
    manager.registerUnreferencedPruner("step", pruner);
    manager.notify(INodeListener::ModifyNode, step("tmp2"));
    std::cout << "pruning: expand, prune, again while a pass removed a node\n";
    manager.refreshDependencies();
    std::cout << "  pruner called " << pruner.calls << " times; nodes now " << manager.allNodes()
              << "\n";
    steps.report();

    // A chain 100000 nodes deep: no pass recurses, so depth costs memory only.
    const int depth = 100000;
    Steps chain;
    for (int i = 0; i < depth; ++i) {
        chain.add(std::to_string(i), i == 0 ? std::vector<NodeInfo>{}
                                             : std::vector<NodeInfo>{step(std::to_string(i - 1))});
    }
    DependencyManager deep;
    deep.registerObjectSource("step", chain);
    deep.notify(INodeListener::CreateNode, step(std::to_string(depth - 1)));
    deep.refreshDependenciesAndUpdateNodes();
    int updated = 0;
    for (const auto& [name, link] : chain.byName) {
        updated += link.updates;
    }
    std::cout << "a chain of " << depth << " nodes: " << deep.allNodes().size() << " nodes, "
              << updated << " updates, " << deep.getInError().size() << " in error\n";
}
