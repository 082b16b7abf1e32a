// Errors and blocking: what each result flag does to a node and to the
// nodes below it, a node without an object, what the manager throws, and
// how a host tells the errors apart.
#include <depgraph/depgraph.h>

#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// Takes managers through failing, suppressed and missing objects, then through calls that throw.
// Step's answer and throws fields choose how an update ends, and main() sets them between
// refreshes; show() and whyNotUpdated() print the resulting node states. The first manager is
// shared by the scenes down to the throwing update(), so each starts from what the one before left
// behind. expectThrow() prints the outcome of a call and returns, which lets the program go on
// after an expected failure. Reentry, cycles and pruners get managers of their own.
struct Step : IUpdateable {
    std::string name;
    std::vector<NodeInfo> parents;
    int answer = UpdateStatus::Updated;  // what update() returns
    bool throws = false;
    UpdateStatus update() override {
        std::cout << "  update " << name << "\n";
        // The throw comes after the line is printed, so the output shows that the update was
        // attempted.
        if (throws) {
            throw std::runtime_error("disk full while updating " + name);
        }
        // Text goes with Error alone: gen answering Error gives "gen failed", which
        // whyNotUpdated() prints later. Other answers carry an empty message.
        return {answer, answer == UpdateStatus::Error ? name + " failed" : ""};
    }
    std::vector<NodeInfo> getParentInfos() override { return parents; }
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
        // The null result is how a name without a Step, such as "optional-manual" or "missing",
        // becomes a node without an object.
        return it == byName.end() ? nullptr : &it->second;
    }
};

// Lets nodes named "optional..." exist without an object.
struct AllowOptional : IUpdateableNotFoundErrorHandler {
    bool canIgnoreNoUpdateable(const NodeInfo& node) const override {
        // With position 0, rfind() can match at the start only, so this is a prefix test:
        // "optional-manual" gives 0 and is let through, "missing" gives npos and is refused.
        return node.name().rfind("optional", 0) == 0;
    }
};

NodeInfo step(const std::string& name) { return NodeInfo("step", name); }

void show(const DependencyManager& manager) {
    std::cout << "  in error:                 " << manager.getInError() << "\n"
              << "  blocked by error:         " << manager.getBlockedByError() << "\n"
              << "  suppressed:               " << manager.getSuppressed() << "\n"
              << "  suppressed by dependency: " << manager.getSuppressedByDependency() << "\n";
}

// Why nodes are not up to date: the error text of each failed node's last
// update, and what each blocked node waits for.
void whyNotUpdated(const DependencyManager& manager) {
    for (const NodeInfo& node : manager.getInError()) {
        std::cout << "  " << node << " says \"" << manager.getLastUpdateStatus(node)->message
                  << "\"\n";
    }
    for (const NodeInfo& node : manager.getBlockedByError()) {
        std::cout << "  " << node << " waits for " << manager.getBlockingCauses(node) << "\n";
    }
    std::cout << "  pending: " << manager.getPending() << "\n";
}

// Runs the call and prints which of the two standard families its exception belongs to. Neither
// family derives from the other, so the order of the handlers does not matter. An exception
// outside both, for example one derived from std::exception directly, passes out of here and ends
// the program.
template <typename Call>
void expectThrow(const char* what, Call&& call) {
    try {
        call();
        std::cout << what << ": no exception\n";
    } catch (const std::logic_error& error) {
        std::cout << what << ": std::logic_error \"" << error.what() << "\"\n";
    } catch (const std::runtime_error& error) {
        std::cout << what << ": std::runtime_error \"" << error.what() << "\"\n";
    }
}

// The error classes tell the cases apart without reading the text: which
// node no source had, which child's parent list named it, and whether its
// type has a source at all; for a cycle, the cycle itself, in order, beside
// the nodes the message lists (the search path: the cycle and its lead-in).
void explain(const char* what, DependencyManager& manager) {
    try {
        manager.refreshDependencies();
        std::cout << what << ": no exception\n";
    } catch (const depgraph::NodeNotFoundError& error) {
        std::cout << what << ": " << error.node() << " not found";
        if (error.requestedBy()) {
            std::cout << ", named by " << *error.requestedBy();
        }
        std::cout << (error.typeHasSource() ? ", no source has it\n"
                                            : ", no source for its type\n");
    } catch (const depgraph::CycleError& error) {
        std::cout << what << ": the cycle " << error.cycle() << ", listed "
                  << error.listed() << "\n";
    }
}

int main() {
    Steps steps;
    steps.add("gen");
    steps.add("cc", {step("gen")});
    steps.add("ld", {step("cc")});
    steps.add("doc", {step("optional-manual")});
    AllowOptional allowOptional;

    DependencyManager manager;
    manager.registerObjectSource("step", steps);
    manager.addUpdateableNotFoundErrorHandler(allowOptional);
    for (const char* name : {"ld", "doc"}) {
        manager.notify(INodeListener::CreateNode, step(name));
    }

    std::cout << "Error (4) from gen: gen in error, cc and ld blocked, not called\n";
    steps.byName["gen"].answer = UpdateStatus::Error;
    manager.refreshDependenciesAndUpdateNodes();
    show(manager);
    whyNotUpdated(manager);

    std::cout << "gen works again: the failed and blocked nodes stayed pending, so they are\n"
                 "updated without a new report\n";
    steps.byName["gen"].answer = UpdateStatus::Updated;
    manager.refreshDependenciesAndUpdateNodes();
    show(manager);

    std::cout << "Suppressed (2) from gen: cc and ld held back, suppressed by dependency\n";
    steps.byName["gen"].answer = UpdateStatus::Suppressed;
    manager.notify(INodeListener::ModifyNode, step("gen"));
    manager.refreshDependenciesAndUpdateNodes();
    show(manager);

    std::cout << "suppress(cc): cc is not updated, ld is held back with it\n";
    steps.byName["gen"].answer = UpdateStatus::Updated;
    manager.suppress(step("cc"));
    manager.refreshDependenciesAndUpdateNodes();
    show(manager);
    manager.unsuppress(step("cc"));
    manager.refreshDependenciesAndUpdateNodes();

    // doc's parent optional-manual has no object; the handler let it exist.
    std::cout << "a node without an object is in error, so doc is blocked\n";
    show(manager);

    std::cout << "\nWhat throws:\n";
    expectThrow("notify, no object and no handler", [&] {
        manager.notify(INodeListener::ModifyNode, step("missing"));
    });
    std::cout << "  stored afterwards: " << manager.nodesOfType("step") << "\n";
    expectThrow("unknown type", [&] { manager.refreshDependenciesAndUpdateNodes("tool"); });
    expectThrow("UpdateStatus::NOK without Error or Suppressed",
                [] { UpdateStatus::NOK(UpdateStatus::Updated); });

    // What a callback throws passes out of the call that made it; the
    // manager keeps what it had done.
    steps.byName["cc"].throws = true;
    manager.notify(INodeListener::ModifyNode, step("gen"));
    expectThrow("update() throws", [&] { manager.refreshDependenciesAndUpdateNodes(); });
    steps.byName["cc"].throws = false;
    std::cout << "  the next refresh goes on from there:\n";
    manager.refreshDependenciesAndUpdateNodes();

    // A change reporter that calls back into its manager the wrong way.
    struct Reenter : IChangeReporter {
        DependencyManager* manager = nullptr;
        enum { Refresh, Assign, Nothing } what = Refresh;
        void reportChanges() const override {
            if (what == Refresh) {
                manager->refreshDependencies();
            } else if (what == Assign) {
                *manager = DependencyManager();
            }
        }
    } reenter;
    DependencyManager other;
    reenter.manager = &other;
    other.registerChangeReporter(reenter);
    expectThrow("a refresh inside a refresh", [&] { other.refreshDependencies(); });
    reenter.what = Reenter::Assign;
    expectThrow("assignment into a running manager", [&] { other.refreshDependencies(); });
    reenter.what = Reenter::Nothing;
    expectThrow("the next refresh", [&] { other.refreshDependencies(); });

    // A cycle ends the refresh; the nodes found so far stay stored.
    Steps cyclic;
    cyclic.add("a", {step("b")});
    cyclic.add("b", {step("a")});
    DependencyManager looping;
    looping.registerObjectSource("step", cyclic);
    looping.notify(INodeListener::CreateNode, step("a"));
    expectThrow("a cycle", [&] { looping.refreshDependencies(); });
    std::cout << "  stored afterwards: " << looping.allNodes() << "\n";

    // A pruner may only delete.
    struct BadPruner : IPruneUnreferencedNodes {
        DependencyManager* manager = nullptr;
        bool prune() override {
            manager->notify(INodeListener::ModifyNode, NodeInfo("step", "gen"));
            return false;
        }
    } badPruner;
    DependencyManager pruned;
    badPruner.manager = &pruned;
    pruned.registerObjectSource("step", steps);
    pruned.registerUnreferencedPruner("step", badPruner);
    expectThrow("ModifyNode from a pruner", [&] { pruned.refreshDependencies(); });

    std::cout << "\nTelling the errors apart:\n";
    Steps make;
    make.add("app", {NodeInfo("objekt", "main.o")});
    DependencyManager mistyped;
    mistyped.registerObjectSource("step", make);
    mistyped.notify(INodeListener::CreateNode, step("app"));
    explain("a mistyped parent type", mistyped);
    make.add("app", {step("main.o")});
    mistyped.notify(INodeListener::ModifyNode, step("app"));
    explain("a missing parent", mistyped);

    Steps packages;
    packages.add("0ad", {step("libc6")});
    packages.add("libc6", {step("libgcc-s1")});
    packages.add("libgcc-s1", {step("libc6")});
    DependencyManager installer;
    installer.registerObjectSource("step", packages);
    installer.notify(INodeListener::CreateNode, step("0ad"));
    explain("a cycle behind a lead-in", installer);
}
