// The change cutoff: a node that is pending only because a node it needs
// was is updated only when one of its parents changed. A compile whose
// object file comes out the same does not make the link run.
#include <depgraph/depgraph.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

// Drives one DependencyManager over the chain ld -> cc -> gen and prints a line for each update()
// call, so the output shows where a change stops. Steps owns the objects and hands the manager
// pointers to them; main() changes cc's answer between refreshes to pretend that its output did or
// did not change. The scenes share the manager and its pending state, so their order matters. The
// last one turns the cutoff off for comparison.
struct Step : IUpdateable {
    std::string name;
    std::vector<NodeInfo> parents;
    int answer = UpdateStatus::Updated;  // Updated: its output changed; 0: it did not
    UpdateStatus update() override {
        std::cout << "  update " << name << "\n";
        return {answer, ""};
    }
    std::vector<NodeInfo> getParentInfos() override { return parents; }
};

struct Steps : IUpdateableObjectSource {
    std::map<std::string, Step> byName;
    Step& add(const std::string& name, std::vector<NodeInfo> parents = {}) {
        // References to std::map elements stay valid when more are inserted, so the reference
        // returned here and the pointers from getUpdateable() survive later add() calls.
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

NodeInfo step(const std::string& name) { return NodeInfo("step", name); }

int main() {
    Steps steps;
    steps.add("gen");
    // Kept as a reference to the stored Step, so setting cc.answer changes what the manager's next
    // update() call on cc gets.
    Step& cc = steps.add("cc", {step("gen")});
    steps.add("ld", {step("cc")});

    DependencyManager manager;
    manager.registerObjectSource("step", steps);
    manager.setChangeCutoff(true);
    manager.notify(INodeListener::CreateNode, step("ld"));
    std::cout << "first build: every node is new\n";
    manager.refreshDependenciesAndUpdateNodes();

    std::cout << "gen is edited, cc's output comes out the same (it answers 0): ld is not\n"
                 "updated, and is no longer pending\n";
    cc.answer = 0;
    manager.notify(INodeListener::ModifyNode, step("gen"));
    manager.refreshDependenciesAndUpdateNodes();
    std::cout << "  pending: " << manager.getPending() << "\n";

    std::cout << "gen is edited, cc's output changes: ld is updated\n";
    cc.answer = UpdateStatus::Updated;
    manager.notify(INodeListener::ModifyNode, step("gen"));
    manager.refreshDependenciesAndUpdateNodes();

    std::cout << "ld is reported itself: it is updated, whatever its parents did\n";
    manager.notify(INodeListener::ModifyNode, step("ld"));
    manager.refreshDependenciesAndUpdateNodes();

    std::cout << "cc changes in a pass that does not reach ld; a later pass that does\n"
                 "updates ld, though cc changed nothing in that one\n";
    // cc still answers Updated here, and the list names cc alone, so its change happens in a pass
    // that leaves ld out.
    manager.notify(INodeListener::ModifyNode, step("gen"));
    manager.refreshDependenciesAndUpdateNodes(std::vector<NodeInfo>{step("cc")});
    std::cout << "  pending: " << manager.getPending() << "\n";
    // With cc now answering 0, an update of ld in the next pass can come only from the change
    // remembered from the pass before.
    cc.answer = 0;
    manager.notify(INodeListener::ModifyNode, step("gen"));
    manager.refreshDependenciesAndUpdateNodes();

    std::cout << "without the cutoff every node below gen is updated\n";
    manager.setChangeCutoff(false);
    manager.notify(INodeListener::ModifyNode, step("gen"));
    manager.refreshDependenciesAndUpdateNodes();
}
