// basic_host: a small build system on top of depgraph.
//
// Source files, object files and binaries are nodes of three types. Each
// node's IUpdateable is a BuildStep that "builds" by printing what it does;
// one object file fails to compile, so the binary that needs it is blocked.
// A change reporter plays the file watcher, an update listener hears about
// relinked binaries and an event logger prints node creation and removal.
// In the last build a source file is put on hold and an object file breaks,
// so the picture of that state shows every kind of node. After each build
// it prints what failed and why (the error texts of the objects' last
// updates) and what every waiting node waits for. At the end a
// DependencyValidater, used on its own, finds a cycle.
//
//   basic_host [state.dot]
//
// Given a file path, writes the manager's state after its last refresh there
// as Graphviz DOT (DependencyManager::writeDot; `dot -Tsvg state.dot` draws
// it). Exits with 0 when everything shown happened as described, 1 when not,
// and 2 when the picture cannot be written.
#include <depgraph/depgraph.h>

#include <cstddef>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string keyOf(const NodeInfo& node) { return node.type() + "/" + node.name(); }

bool contains(const std::vector<NodeInfo>& nodes, const NodeInfo& wanted) {
    for (const NodeInfo& node : nodes) {
        if (node.type() == wanted.type() && node.name() == wanted.name()) {
            return true;
        }
    }
    return false;
}

// The host object behind one node: it knows its inputs and can be told to
// fail.
class BuildStep : public IUpdateable {
public:
    BuildStep(NodeInfo self, std::vector<NodeInfo> inputs)
        : self_(std::move(self)), inputs_(std::move(inputs)) {}

    UpdateStatus update() override {
        if (failing) {
            std::cout << "  build " << self_ << ": FAILED\n";
            return UpdateStatus::NOK(UpdateStatus::Error, "cannot build " + keyOf(self_));
        }
        std::cout << "  build " << self_ << "\n";
        return UpdateStatus(UpdateStatus::Updated, "");
    }

    std::vector<NodeInfo> getParentInfos() override { return inputs_; }

    const NodeInfo& self() const { return self_; }

    bool failing = false;

private:
    NodeInfo self_;
    std::vector<NodeInfo> inputs_;
};

// Holds every BuildStep of the project and hands them out by node.
class Project : public IUpdateableObjectSource {
public:
    BuildStep& add(const NodeInfo& node, std::vector<NodeInfo> inputs = {}) {
        return steps_.emplace(keyOf(node), BuildStep(node, std::move(inputs))).first->second;
    }

    IUpdateable* getUpdateable(const NodeInfo& node) override {
        auto found = steps_.find(keyOf(node));
        return found == steps_.end() ? nullptr : &found->second;
    }

private:
    std::map<std::string, BuildStep> steps_;
};

// Plays the file watcher: collects changes and reports them at the next
// refresh.
class FileWatcher : public IChangeReporter {
public:
    explicit FileWatcher(DependencyManager& manager) : manager_(manager) {}

    void saw(INodeListener::Event event, const NodeInfo& node) {
        changes_.emplace_back(event, node);
    }

    void reportChanges() const override {
        std::vector<std::pair<INodeListener::Event, NodeInfo>> changes;
        changes.swap(changes_);
        for (const auto& [event, node] : changes) {
            manager_.notify(event, node);
        }
    }

private:
    DependencyManager& manager_;
    mutable std::vector<std::pair<INodeListener::Event, NodeInfo>> changes_;
};

// Hears about binaries that were relinked or removed.
class InstallStep : public IUpdateListener {
public:
    UpdateStatus nodeUpdated(IUpdateable* object) override {
        std::cout << "  listener: install " << static_cast<BuildStep*>(object)->self() << "\n";
        return UpdateStatus();
    }
    void nodeDeleted(IUpdateable* object) override {
        std::cout << "  listener: uninstall ";
        if (object != nullptr) {
            std::cout << static_cast<BuildStep*>(object)->self();
        }
        std::cout << "\n";
    }
};

class PrintingEventLogger : public IDependencyEventLogger {
public:
    void logEvent(const std::string& event, const std::string& type,
                  const std::string& name) override {
        std::cout << "  event " << event << " " << type << "/" << name << "\n";
    }
};

// What the manager found, and why: the error text of each failed node (from
// its last update) and what each waiting node waits for.
void printState(const DependencyManager& manager) {
    std::cout << "all nodes:          " << manager.allNodes() << "\n"
              << "in error:           " << manager.getInError() << "\n";
    for (const NodeInfo& node : manager.getInError()) {
        const std::optional<UpdateStatus> status = manager.getLastUpdateStatus(node);
        std::cout << "  " << node << ": " << (status ? status->message : "") << "\n";
    }
    std::cout << "blocked by error:   " << manager.getBlockedByError() << "\n";
    for (const NodeInfo& node : manager.getBlockedByError()) {
        std::cout << "  " << node << " waits for " << manager.getBlockingCauses(node) << "\n";
    }
    std::cout << "suppressed:         " << manager.getSuppressed() << "\n"
              << "held back:          " << manager.getSuppressedByDependency() << "\n";
    for (const NodeInfo& node : manager.getSuppressedByDependency()) {
        if (!contains(manager.getBlockedByError(), node)) {
            std::cout << "  " << node << " waits for " << manager.getBlockingCauses(node)
                      << "\n";
        }
    }
    std::cout << "unreferenced nodes: " << manager.unreferencedNodes() << "\n";
}

// Only the binaries are primary: the update pass starts from them and reaches
// the object and source files as their parents.
NodeInfo source(const std::string& name) { return NodeInfo("source", name, false); }
NodeInfo object(const std::string& name) { return NodeInfo("object", name, false); }
NodeInfo binary(const std::string& name) { return NodeInfo("binary", name, true); }

}  // namespace

int main(int argc, char** argv) {
    bool ok = true;
    auto expect = [&ok](bool condition, const char* what) {
        if (!condition) {
            std::cout << "UNEXPECTED: " << what << "\n";
            ok = false;
        }
    };

    Project project;
    for (const char* name : {"main.c", "util.c", "broken.c"}) {
        project.add(source(name));
    }
    project.add(object("main.o"), {source("main.c")});
    BuildStep& util = project.add(object("util.o"), {source("util.c")});
    BuildStep& broken = project.add(object("broken.o"), {source("broken.c")});
    project.add(binary("app"), {object("main.o"), object("util.o")});
    project.add(binary("tool"), {object("broken.o"), object("util.o")});
    broken.failing = true;

    DependencyManager manager;
    FileWatcher watcher(manager);
    InstallStep installer;
    PrintingEventLogger logger;
    for (const char* type : {"source", "object", "binary"}) {
        manager.registerObjectSource(type, project);
    }
    manager.registerUpdateListener("binary", installer);
    manager.registerChangeReporter(watcher);
    manager.setLogger(&logger);

    std::cout << "== first build: two binaries, broken.c does not compile\n";
    watcher.saw(INodeListener::CreateNode, binary("app"));
    watcher.saw(INodeListener::CreateNode, binary("tool"));
    manager.refreshDependenciesAndUpdateNodes();
    printState(manager);
    expect(contains(manager.getInError(), object("broken.o")), "broken.o is in error");
    expect(manager.getLastUpdateStatus(object("broken.o")).value_or(UpdateStatus()).message ==
               "cannot build object/broken.o",
           "broken.o says why");
    expect(contains(manager.getBlockedByError(), binary("tool")), "tool is blocked by error");
    expect(manager.getBlockingCauses(binary("tool")) == std::vector<NodeInfo>{object("broken.o")},
           "tool waits for broken.o");
    expect(!contains(manager.getInError(), binary("app")), "app built");

    std::cout << "\n== util.c is edited and broken.c is fixed\n";
    broken.failing = false;
    watcher.saw(INodeListener::ModifyNode, source("util.c"));
    manager.refreshDependenciesAndUpdateNodes();
    printState(manager);
    expect(manager.getInError().empty(), "nothing is in error");
    expect(manager.getBlockedByError().empty(), "nothing is blocked");

    std::cout << "\n== tool is removed from the project\n";
    watcher.saw(INodeListener::DeleteNode, binary("tool"));
    manager.refreshDependencies();
    printState(manager);
    expect(!contains(manager.allNodes(), binary("tool")), "tool is gone");

    std::cout << "\n== main.c is on hold while it is edited, util.c no longer compiles,"
                 " broken.c is edited\n";
    // main.c is suppressed, so main.o waits for it; util.o fails, so app is
    // blocked. broken.o and broken.c wait: no binary needs them now.
    manager.suppress(source("main.c"));
    util.failing = true;
    watcher.saw(INodeListener::ModifyNode, source("main.c"));
    watcher.saw(INodeListener::ModifyNode, source("util.c"));
    watcher.saw(INodeListener::ModifyNode, source("broken.c"));
    manager.refreshDependenciesAndUpdateNodes();
    printState(manager);
    expect(contains(manager.getInError(), object("util.o")), "util.o is in error");
    expect(contains(manager.getBlockedByError(), binary("app")), "app is blocked by error");
    expect(contains(manager.getSuppressedByDependency(), object("main.o")),
           "main.o waits for main.c");
    expect(manager.getBlockingCauses(binary("app")) ==
               std::vector<NodeInfo>{object("util.o"), source("main.c")},
           "app waits for util.o and main.c");

    if (argc > 1) {
        std::ofstream picture(argv[1], std::ios::binary);
        manager.writeDot(picture);
        picture.close();
        if (!picture) {
            std::cerr << "basic_host: cannot write the state picture to " << argv[1] << "\n";
            return 2;
        }
        std::cout << "state picture written to " << argv[1] << "\n";
    }

    std::cout << "\n== a project whose files include each other\n";
    Project cyclic;
    cyclic.add(source("a.h"), {source("b.h")});
    cyclic.add(source("b.h"), {source("a.h")});
    DependencyManager cyclicManager;
    cyclicManager.registerObjectSource("source", cyclic);
    cyclicManager.notify(INodeListener::CreateNode, source("a.h"));
    try {
        cyclicManager.refreshDependencies();
        expect(false, "the manager rejects the cycle");
    } catch (const std::runtime_error& error) {
        std::cout << "refresh failed: " << error.what() << "\n";
    }

    std::cout << "\n== the validater on its own\n";
    // The validater knows nodes by address only and never looks behind one,
    // so the addresses of three NodeInfos can stand in for three nodes.
    const std::vector<NodeInfo> names = {source("x"), source("y"), source("z")};
    auto token = [&names](std::size_t i) {
        return reinterpret_cast<DependencyNode*>(const_cast<NodeInfo*>(&names[i]));
    };
    DependencyValidater validater(
        [](const DependencyNode* node) { return *reinterpret_cast<const NodeInfo*>(node); });
    validater.addDependencies(token(0), {token(1)});  // x needs y
    validater.addDependencies(token(1), {token(2)});  // y needs z
    validater.validate();
    std::cout << "x -> y -> z has no cycle\n";
    validater.addDependencies(token(2), {token(0)});  // z needs x
    try {
        validater.validate();
        expect(false, "the validater finds x -> y -> z -> x");
    } catch (const std::runtime_error& error) {
        std::cout << "validate failed: " << error.what() << "\n";
    }

    return ok ? 0 : 1;
}
