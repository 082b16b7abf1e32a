// Logging and the dump file: the library's log records, turned on and off,
// and the graph dump that an unreferenced-nodes query appends to.
#include <depgraph/depgraph.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

struct Step : IUpdateable {
    std::vector<NodeInfo> parents;
    UpdateStatus update() override { return {UpdateStatus::Updated, ""}; }
    std::vector<NodeInfo> getParentInfos() override { return parents; }
};

struct Steps : IUpdateableObjectSource {
    Step compile;
    Step link;
    Steps() { link.parents = {NodeInfo("step", "compile")}; }
    IUpdateable* getUpdateable(const NodeInfo& node) override {
        return node.name() == "compile" ? &compile : &link;
    }
};

int main() {
    // The dump file is named before the manager's first unreferenced-nodes
    // query: the variable is read once, then kept.
    const char* dumpPath = "logging-example.dump";
    std::remove(dumpPath);
    setenv("ZEB_DEPMGR_DAG_DUMPFILE", dumpPath, 1);

    Steps steps;
    DependencyManager manager;
    manager.registerObjectSource("step", steps);
    manager.notify(INodeListener::CreateNode, NodeInfo("step", "link"));

    // The log: on from here, into a string instead of std::clog.
    std::ostringstream log;
    kernel::logging::Logger::s_initialized = true;
    kernel::logging::Logger::s_verbosity = 5;
    kernel::logging::Logger::s_output = &log;
    manager.refreshDependenciesAndUpdateNodes();
    kernel::logging::Logger::s_verbosity = 0;  // off again

    // Print the records of the phases; the others describe single nodes
    // (with their addresses, which change from run to run).
    std::istringstream lines(log.str());
    for (std::string line; std::getline(lines, line);) {
        const bool phase =
            line.rfind("In DependencyManager::", 0) == 0 || line.rfind("Entering DM", 0) == 0;
        if (phase && line.find(" address ") == std::string::npos) {
            std::cout << "log: " << line << "\n";
        }
    }

    const std::size_t before = log.str().size();
    manager.refreshDependenciesAndUpdateNodes();
    std::cout << "with s_verbosity 0: " << log.str().size() - before << " more characters\n";

    // Each query appends one record of the graph as last expanded.
    std::cout << "unreferenced: " << manager.unreferencedNodes() << "\n";
    std::ifstream dump(dumpPath);
    std::cout << "the dump file:\n" << dump.rdbuf();
    std::remove(dumpPath);
}
