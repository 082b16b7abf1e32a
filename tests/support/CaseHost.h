// A host for the table-driven refresh tests: a small graph written as lines
// "child: parent ...", host actions written as text ("report t/p; t/p
// answers 0"), and hooks that make a node's update or update listener act
// once while a refresh runs, or note what a query lists at that moment.
#pragma once

#include <support/RefreshTestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace refresh_test {

// What a node's update ("update") or one of its update listeners
// ("listener") does the first time it is called in the refresh:
//   "report X"    ModifyNode of X
//   "create X"    CreateNode of X, whose object the host adds only then
//   "delete X"    DeleteNode of X
//   "suppress X"  suppresses X
//   "throw"       throws std::runtime_error("<node> throws")
// or it notes what a query lists then:
//   "pending"     getPending()
//   "copy"        getPending() of the copy build() made
//   "dot"         the nodes the DOT picture draws pending
struct Hook {
    const char* node;
    const char* where;
    const char* action;
};

// The labels of the nodes a DOT picture draws as pending.
inline std::vector<std::string> pendingInDot(const DependencyManager& manager) {
    std::ostringstream dot;
    manager.writeDot(dot);
    std::vector<std::string> out;
    std::istringstream lines(dot.str());
    for (std::string line; std::getline(lines, line);) {
        // A node's label: its name, then its states ("t/a\npending, ...").
        const std::size_t open = line.find("label=\"");
        const std::size_t states = line.find("\\n", open);
        const std::size_t close = line.find('"', open + 7);
        if (open != std::string::npos && states < close &&
            line.substr(states, close - states).find("pending") != std::string::npos) {
            out.push_back(line.substr(open + 7, states - open - 7));
        }
    }
    return out;
}

// "Incremental" or "Full": the refresh mode in a test's name.
inline std::string modeName(bool incremental) { return incremental ? "Incremental" : "Full"; }

// Names a case of a table run in one refresh mode: "<case>_<mode>".
template <typename Case>
std::string caseInModeName(const ::testing::TestParamInfo<std::tuple<Case, bool>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + modeName(std::get<1>(info.param));
}

// Runs one case of a table: holds the objects of its graph in a Host, does
// what the case's text says and records what its hooks noted. Every object
// appends its label to order() when it is updated and answers its `answer`
// (Updated until an action says otherwise).
class CaseHost {
public:
    // Where the tests' hosts differ; each part changes what the library is
    // shown, so a table keeps the host it was written against.
    struct Options {
        std::vector<std::string> types{"t"};  // an object source for each
        // build() also reports the nodes named only as parents, after the
        // children; otherwise the refresh finds them through their children.
        bool reportParents = false;
        // An update listener on every type, whose call fires the "listener"
        // hooks and answers 0.
        bool listen = false;
        // build() ends by copying the manager, for the "copy" hook.
        bool copyAfterBuild = false;
        // act() first makes every node of the graph answer 0.
        bool actResetsAnswers = false;
        // The parent of each node a "create" hook adds ("" for none).
        std::string createdUnder = "";
        // Each note starts with the hook's word and a colon ("pending:").
        bool headedNotes = false;
        // The manager's settings, made before anything is reported.
        bool changeCutoff = false;
        bool incremental = false;
    };

    CaseHost(const std::vector<const char*>& graph, Options options)
        : host_(options.types), options_(std::move(options)) {
        std::vector<std::string> parentsOnly;
        for (const char* text : graph) {
            const GraphLine line = parseGraphLine(text);
            for (const NodeInfo& parent : line.parents) {
                if (host_.source.find(parent.type(), parent.name()) == nullptr) {
                    add(parent.type() + "/" + parent.name(), {});
                    parentsOnly.push_back(parent.type() + "/" + parent.name());
                }
            }
            add(line.child, line.parents);
            nodes_.push_back(line.child);
        }
        if (options_.reportParents) {
            for (const std::string& parent : parentsOnly) {
                if (std::find(nodes_.begin(), nodes_.end(), parent) == nodes_.end()) {
                    nodes_.push_back(parent);
                }
            }
        }
        if (options_.listen) {
            for (const std::string& type : options_.types) {
                host_.manager.registerUpdateListener(type, listener_);
            }
            listener_.onUpdated = [this](IUpdateable* object) {
                fire(static_cast<TestObject*>(object)->label, "listener");
                return UpdateStatus();
            };
        }
        host_.manager.setChangeCutoff(options_.changeCutoff);
        host_.manager.setIncrementalRefresh(options_.incremental);
    }

    DependencyManager& manager() { return host_.manager; }
    std::vector<std::string>& order() { return host_.order; }
    const std::vector<std::string>& seen() const { return seen_; }

    // Reports every node of the graph (see Options::reportParents) and
    // updates all.
    void build() {
        for (const std::string& node : nodes_) {
            host_.modify(nodeOf(node));
        }
        host_.manager.refreshDependenciesAndUpdateNodes();
        if (options_.copyAfterBuild) {
            copy_ = std::make_unique<DependencyManager>(host_.manager);
        }
    }

    // Host actions separated by ';': "report X", "suppress X",
    // "unsuppress X", "X answers N".
    void act(const std::string& actions) {
        if (options_.actResetsAnswers) {
            for (const std::string& label : nodes_) {
                const NodeInfo node = nodeOf(label);
                host_.object(node.type(), node.name()).answer = UpdateStatus();
            }
        }
        std::istringstream in(actions);
        for (std::string action; std::getline(in, action, ';');) {
            const std::vector<std::string> w = words(action);
            if (w.empty()) {
                continue;
            }
            if (w.size() == 2 && w[0] == "report") {
                host_.modify(nodeOf(w[1]));
            } else if (w.size() == 2 && w[0] == "suppress") {
                host_.manager.suppress(nodeOf(w[1]));
            } else if (w.size() == 2 && w[0] == "unsuppress") {
                host_.manager.unsuppress(nodeOf(w[1]));
            } else if (w.size() == 3 && w[1] == "answers") {
                const NodeInfo node = nodeOf(w[0]);
                host_.object(node.type(), node.name()).answer = UpdateStatus(std::stoi(w[2]), "");
            } else {
                ADD_FAILURE() << "unknown action: " << action;
            }
        }
    }

    // One refresh of the given form: "all", "type T" or "list X Y ...".
    void refresh(const std::string& form) {
        const std::vector<std::string> w = words(form);
        if (w.at(0) == "all") {
            host_.manager.refreshDependenciesAndUpdateNodes();
        } else if (w[0] == "type" && w.size() == 2) {
            host_.manager.refreshDependenciesAndUpdateNodes(w[1]);
        } else if (w[0] == "list") {
            std::vector<NodeInfo> list;
            for (std::size_t i = 1; i < w.size(); ++i) {
                list.push_back(nodeOf(w[i]));
            }
            host_.manager.refreshDependenciesAndUpdateNodes(list);
        } else {
            ADD_FAILURE() << "unknown refresh: " << form;
        }
    }

    // Sets the hooks for the next refresh; the host adds the object of each
    // node a "create" hook names (see Options::createdUnder).
    void arm(const std::vector<Hook>& hooks) {
        for (const Hook& hook : hooks) {
            armed_[{hook.node, hook.where}] = hook.action;
            const std::vector<std::string> w = words(hook.action);
            if (w.at(0) == "create") {
                std::vector<NodeInfo> parents;
                if (!options_.createdUnder.empty()) {
                    parents.push_back(nodeOf(options_.createdUnder));
                }
                add(w.at(1), std::move(parents));
            }
        }
    }

private:
    void add(const std::string& label, std::vector<NodeInfo> parents) {
        const NodeInfo node = nodeOf(label);
        TestObject& object = host_.add(node.type(), node.name(), std::move(parents));
        TestObject* self = &object;
        object.onUpdate = [this, self] {
            fire(self->label, "update");
            host_.order.push_back(self->label);
            return self->answer;
        };
    }

    void note(const std::string& what, const std::vector<std::string>& labels) {
        if (options_.headedNotes) {
            seen_.push_back(what + ":");
        }
        seen_.insert(seen_.end(), labels.begin(), labels.end());
    }

    void fire(const std::string& label, const std::string& where) {
        const auto found = armed_.find({label, where});
        if (found == armed_.end()) {
            return;
        }
        const std::vector<std::string> w = words(found->second);
        armed_.erase(found);
        if (w[0] == "pending") {
            note("pending", names(host_.manager.getPending()));
        } else if (w[0] == "copy" && copy_ != nullptr) {
            note("copy", names(copy_->getPending()));
        } else if (w[0] == "dot") {
            note("dot", pendingInDot(host_.manager));
        } else if (w[0] == "report") {
            host_.manager.notify(INodeListener::ModifyNode, nodeOf(w.at(1)));
        } else if (w[0] == "create") {
            host_.manager.notify(INodeListener::CreateNode, nodeOf(w.at(1)));
        } else if (w[0] == "delete") {
            host_.manager.notify(INodeListener::DeleteNode, nodeOf(w.at(1)));
        } else if (w[0] == "suppress") {
            host_.manager.suppress(nodeOf(w.at(1)));
        } else if (w[0] == "throw") {
            throw std::runtime_error(label + " throws");
        } else {
            ADD_FAILURE() << "unknown hook: " << found->second;
        }
    }

    Host host_;
    Options options_;
    RecordingListener listener_;
    std::unique_ptr<DependencyManager> copy_;
    std::vector<std::string> nodes_;  // as build() reports them
    std::map<std::pair<std::string, std::string>, std::string> armed_;
    std::vector<std::string> seen_;
};

// Checks what one refresh of every node, with the hooks armed, shows the
// host against a case's text: the objects called in order, what the hooks
// noted, the what() the refresh ends with ("" when it returns), the nodes
// left pending and those blocked by an error.
inline void expectRefreshShows(CaseHost& host, const char* called, const char* seen,
                               const char* thrown, const char* pending, const char* blocked) {
    const std::string caught =
        runtimeErrorOf([&] { host.manager().refreshDependenciesAndUpdateNodes(); });
    EXPECT_EQ(caught, *thrown == '\0' ? "<no exception>" : thrown);
    EXPECT_EQ(host.order(), words(called));
    EXPECT_EQ(host.seen(), words(seen));
    EXPECT_EQ(names(host.manager().getPending()), words(pending));
    EXPECT_EQ(names(host.manager().getBlockedByError()), words(blocked));
}

}  // namespace refresh_test
