// Lifetime and ownership: a change reporter that holds its manager, what a
// manager's destruction does, what copies share, and a moved-from manager.
#include <depgraph/depgraph.h>

#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct Step : IUpdateable {
    std::string name;
    UpdateStatus update() override {
        std::cout << "  update " << name << "\n";
        return {UpdateStatus::Updated, ""};
    }
    std::vector<NodeInfo> getParentInfos() override { return {}; }
};

struct Steps : IUpdateableObjectSource {
    std::map<std::string, Step> byName;
    IUpdateable* getUpdateable(const NodeInfo& node) override {
        Step& step = byName[node.name()];
        step.name = node.name();
        return &step;
    }
};

struct Listener : IUpdateListener {
    UpdateStatus nodeUpdated(IUpdateable*) override { return {}; }
    void nodeDeleted(IUpdateable*) override { std::cout << "  listener: nodeDeleted\n"; }
};

struct Logger : IDependencyEventLogger {
    void logEvent(const std::string& event, const std::string&, const std::string& name) override {
        std::cout << "  logger: " << event << " " << name << "\n";
    }
};

// A reporter that holds its manager. It is declared after the manager, so it
// goes first; the manager calls nothing when it goes.
class Watcher : public IChangeReporter {
public:
    explicit Watcher(DependencyManager& manager) : manager_(manager) {}
    void saw(const std::string& name) { seen_.push_back(name); }
    void reportChanges() const override {
        for (const std::string& name : seen_) {
            manager_.notify(INodeListener::ModifyNode, NodeInfo("step", name));
        }
        seen_.clear();
    }

private:
    DependencyManager& manager_;
    mutable std::vector<std::string> seen_;
};

// A host class keeps the same order: what the manager calls and what holds
// the manager are members declared after it, so they are destroyed before it.
class Build {
public:
    Build() {
        manager_.registerObjectSource("step", steps_);
        manager_.registerChangeReporter(watcher_);
    }
    void edit(const std::string& name) { watcher_.saw(name); }
    void run() { manager_.refreshDependenciesAndUpdateNodes(); }

private:
    DependencyManager manager_;  // first: destroyed last
    Steps steps_;
    Watcher watcher_{manager_};
};

int main() {
    // The objects a manager calls outlive it: declared before it.
    Steps steps;
    Listener listener;
    Logger logger;
    {
        DependencyManager manager;
        Watcher watcher(manager);
        manager.registerObjectSource("step", steps);
        manager.registerUpdateListener("step", listener);
        manager.registerChangeReporter(watcher);
        manager.setLogger(&logger);
        watcher.saw("a");
        manager.refreshDependenciesAndUpdateNodes();
        std::cout << "end of scope: watcher goes, then the manager, and neither the\n"
                     "listener nor the logger hears of it\n";
    }

    std::cout << "a host class\n";
    {
        Build build;
        build.edit("b");
        build.run();
    }

    std::cout << "copies share their nodes, not their stores\n";
    DependencyManager original;
    original.registerObjectSource("step", steps);
    original.notify(INodeListener::CreateNode, NodeInfo("step", "x"));
    DependencyManager copy = original;
    copy.suppress(NodeInfo("step", "x"));  // the node both hold
    copy.notify(INodeListener::CreateNode, NodeInfo("step", "y"));
    std::cout << "  original suppressed: " << original.getSuppressed() << "\n"
              << "  original nodes:      " << original.allNodes() << "\n"
              << "  copy nodes:          " << copy.allNodes() << "\n";
    copy.unsuppress(NodeInfo("step", "x"));
    copy.refreshDependenciesAndUpdateNodes();
    std::cout << "  x, updated through the copy, is no longer pending for the original:\n";
    original.refreshDependenciesAndUpdateNodes();

    std::cout << "a moved-from manager is new and empty: no nodes, no registrations\n";
    DependencyManager moved = std::move(original);
    std::cout << "  moved-to:   " << moved.allNodes() << "\n"
              << "  moved-from: " << original.allNodes() << "\n";
    try {
        original.notify(INodeListener::ModifyNode, NodeInfo("step", "z"));
    } catch (const std::runtime_error& error) {
        std::cout << "  moved-from, notify: " << error.what() << "\n";
    }
}
