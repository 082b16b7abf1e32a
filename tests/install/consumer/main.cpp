// An outside host of the installed library, compiled as C++17 against the
// installed headers only. Exits with 0 when the manager and the validater
// behave as a host expects of them and <depgraph/Version.h> names the
// version DEPGRAPH_EXPECTED_VERSION (given by the build) says.
#include <depgraph/depgraph.h>

#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One object with no parents that counts its updates.
class Counter : public IUpdateable {
public:
    UpdateStatus update() override {
        ++updates;
        return UpdateStatus(UpdateStatus::Updated, "");
    }
    std::vector<NodeInfo> getParentInfos() override { return {}; }
    int updates = 0;
};

class OneObject : public IUpdateableObjectSource {
public:
    explicit OneObject(IUpdateable& object) : object_(object) {}
    IUpdateable* getUpdateable(const NodeInfo&) override { return &object_; }

private:
    IUpdateable& object_;
};

int fail(const std::string& what) {
    std::cerr << "depgraph_consumer: " << what << '\n';
    return 1;
}

// The version macros are integer literals, usable by the preprocessor.
#if !defined(DEPGRAPH_VERSION_MAJOR) || !defined(DEPGRAPH_VERSION_MINOR) || \
    !defined(DEPGRAPH_VERSION_PATCH) || DEPGRAPH_VERSION_MAJOR < 0 ||       \
    DEPGRAPH_VERSION_MINOR < 0 || DEPGRAPH_VERSION_PATCH < 0
#error "<depgraph/Version.h> does not define the version numbers"
#endif

}  // namespace

int main() {
    const std::string version = std::to_string(DEPGRAPH_VERSION_MAJOR) + "." +
                                std::to_string(DEPGRAPH_VERSION_MINOR) + "." +
                                std::to_string(DEPGRAPH_VERSION_PATCH);
    if (version != DEPGRAPH_VERSION_STRING || version != DEPGRAPH_EXPECTED_VERSION) {
        return fail("Version.h says " + version + " and " DEPGRAPH_VERSION_STRING
                    ", the package " DEPGRAPH_EXPECTED_VERSION);
    }

    Counter counter;
    OneObject source(counter);

    DependencyManager manager;
    manager.registerObjectSource("counter", source);
    manager.refreshDependencies();
    if (!manager.allNodes().empty()) {
        return fail("a new manager has nodes");
    }

    manager.notify(INodeListener::CreateNode, NodeInfo("counter", "one"));
    manager.refreshDependenciesAndUpdateNodes();
    const std::vector<NodeInfo> nodes = manager.allNodes();
    if (nodes.size() != 1 || nodes[0].type() != "counter" || nodes[0].name() != "one") {
        return fail("expected the one created node");
    }
    if (counter.updates != 1) {
        return fail("the created node was updated " + std::to_string(counter.updates) + " times");
    }

    // The validater knows nodes by address only; two slots of an array stand
    // in for two nodes.
    static char slots[2];
    const auto* a = reinterpret_cast<const DependencyNode*>(&slots[0]);
    auto* b = reinterpret_cast<DependencyNode*>(&slots[1]);
    DependencyValidater validater(
        [&](const DependencyNode* node) { return NodeInfo("slot", node == a ? "a" : "b"); });
    validater.addDependencies(a, {b});
    validater.validate();
    validater.addDependencies(b, {const_cast<DependencyNode*>(a)});
    try {
        validater.validate();
        return fail("a two-node cycle was not reported");
    } catch (const std::runtime_error&) {
    }

    std::cout << "depgraph_consumer: ok\n";
    return 0;
}
