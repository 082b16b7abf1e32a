// The host of the README: two jobs, link needs compile. Prints each job as
// it is updated, parents first, then what failed.
#include <depgraph/depgraph.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

struct Job : IUpdateable {                        // one host object per node
    std::string name;
    std::vector<NodeInfo> parents;
    UpdateStatus update() override {              // does the job's work
        std::cout << "updating " << name << "\n";
        return {UpdateStatus::Updated, ""};
    }
    std::vector<NodeInfo> getParentInfos() override { return parents; }
};

struct Jobs : IUpdateableObjectSource {           // supplies the object behind a node
    std::map<std::string, Job> byName;
    IUpdateable* getUpdateable(const NodeInfo& node) override {
        auto it = byName.find(node.name());
        return it == byName.end() ? nullptr : &it->second;
    }
};

int main() {
    Jobs jobs;
    jobs.byName["compile"].name = "compile";
    jobs.byName["link"].name = "link";
    jobs.byName["link"].parents = {NodeInfo("job", "compile")};

    DependencyManager manager;
    manager.registerObjectSource("job", jobs);
    manager.notify(INodeListener::CreateNode, NodeInfo("job", "link"));
    manager.refreshDependenciesAndUpdateNodes();  // updates compile, then link
    std::cout << "nodes: " << manager.allNodes() << "\n"
              << "in error: " << manager.getInError() << "\n";
}
