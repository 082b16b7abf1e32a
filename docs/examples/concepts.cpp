// Concepts: which nodes each refresh form updates, what pending means, and
// the order of a refresh's phases, shown on a small graph:
//
//   tool (primary) -> lib.o -> lib.c        app (primary) -> lib.o
//   doc (not primary) -> lib.c              lib.c also names an
//                                           implementation node, dropped
#include <depgraph/depgraph.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

struct Step : IUpdateable {
    std::string name;
    std::vector<NodeInfo> parents;
    UpdateStatus update() override {
        std::cout << "  update " << name << "\n";
        return {UpdateStatus::Updated, ""};
    }
    std::vector<NodeInfo> getParentInfos() override {
        std::cout << " " << name;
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
};

struct Reporter : IChangeReporter {
    void reportChanges() const override { std::cout << "  1 change reporters\n  2 expansion:"; }
};

struct Pruner : IPruneUnreferencedNodes {
    bool prune() override {
        std::cout << "\n  3 pruners (then 4 pending statuses)\n";
        return false;
    }
};

NodeInfo primary(const std::string& name) { return NodeInfo("step", name, true); }
NodeInfo plain(const std::string& name) { return NodeInfo("step", name, false); }

int main() {
    Steps steps;
    // An implementation node: dropped from the parent list, never a node.
    steps.add("lib.c", {NodeInfo("step", "lib.c#inline", false, true)});
    steps.add("lib.o", {plain("lib.c")});
    steps.add("tool", {plain("lib.o")});
    steps.add("app", {plain("lib.o")});
    steps.add("doc", {plain("lib.c")});

    DependencyManager manager;
    Reporter reporter;
    Pruner pruner;
    manager.registerObjectSource("step", steps);
    manager.registerChangeReporter(reporter);
    manager.registerUnreferencedPruner("step", pruner);

    // The NodeInfo that first names a node decides whether it is primary;
    // a CreateNode event sets the flag again.
    manager.notify(INodeListener::CreateNode, primary("tool"));
    manager.notify(INodeListener::CreateNode, primary("app"));
    manager.notify(INodeListener::CreateNode, plain("doc"));

    std::cout << "refreshDependencies(): the phases, no update\n";
    manager.refreshDependencies();
    std::cout << "nodes: " << manager.allNodes() << "\n";

    std::cout << "refreshDependenciesAndUpdateNodes(): every primary node, parents first\n"
              << "(5 the update pass)\n";
    manager.refreshDependenciesAndUpdateNodes();

    std::cout << "the same again: nothing is pending, nothing is updated\n";
    manager.refreshDependenciesAndUpdateNodes();

    std::cout << "lib.c modified: it and everything below it is pending\n";
    manager.notify(INodeListener::ModifyNode, plain("lib.c"));
    manager.refreshDependenciesAndUpdateNodes(std::string("step"));

    std::cout << "doc is not primary: only a list names it for an update\n";
    manager.refreshDependenciesAndUpdateNodes(std::vector<NodeInfo>{plain("doc")});
}
