// Test doubles for a host of the library: objects, sources, listeners,
// reporters, pruners, not-found handlers, an event logger and a log capture.
//
// Everything records what the library asked of it, so a test can check the
// calls and their order. Behaviour can be changed per test through the
// public members (answers and hooks).
#pragma once

#include <depgraph/depgraph.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace testhost {

// A host object whose parents and update answer are set by the test.
struct TestObject : IUpdateable {
    explicit TestObject(std::string label) : label(std::move(label)) {}

    UpdateStatus update() override {
        ++updates;
        if (onUpdate) {
            return onUpdate();
        }
        return answer;
    }

    std::vector<NodeInfo> getParentInfos() override {
        ++parentRequests;
        if (onGetParents) {
            onGetParents();
        }
        return parents;
    }

    std::string label;
    std::vector<NodeInfo> parents;
    UpdateStatus answer{UpdateStatus::Updated, ""};
    std::function<UpdateStatus()> onUpdate;   // when set, replaces `answer`
    std::function<void()> onGetParents;       // called before answering
    int updates = 0;
    int parentRequests = 0;
};

// An object source that owns its objects, keyed by (type, name). Register it
// for every type it should serve.
class TestSource : public IUpdateableObjectSource {
public:
    // Adds (or returns) the object for type/name with the given parents.
    TestObject& add(const std::string& type, const std::string& name,
                    std::vector<NodeInfo> parents = {}) {
        auto& slot = objects_[{type, name}];
        if (!slot) {
            slot = std::make_unique<TestObject>(type + "/" + name);
        }
        slot->parents = std::move(parents);
        return *slot;
    }

    TestObject* find(const std::string& type, const std::string& name) {
        auto it = objects_.find({type, name});
        return it == objects_.end() ? nullptr : it->second.get();
    }

    // Forgets the object, so the source answers null for it from now on.
    void erase(const std::string& type, const std::string& name) {
        objects_.erase({type, name});
    }

    IUpdateable* getUpdateable(const NodeInfo& node) override {
        asked.push_back(node.type() + "/" + node.name());
        return find(node.type(), node.name());
    }

    std::vector<std::string> asked;  // every getUpdateable call, as "type/name"

private:
    std::map<std::pair<std::string, std::string>, std::unique_ptr<TestObject>> objects_;
};

struct RecordingEventLogger : IDependencyEventLogger {
    void logEvent(const std::string& event, const std::string& type,
                  const std::string& name) override {
        if (onEvent) {
            onEvent(event, type, name);
        }
        events.push_back(event + " " + type + "/" + name);
    }
    std::vector<std::string> events;  // "CREATE job/a"
    std::function<void(const std::string&, const std::string&, const std::string&)> onEvent;
};

struct RecordingListener : IUpdateListener {
    UpdateStatus nodeUpdated(IUpdateable* object) override {
        updated.push_back(object);
        if (onUpdated) {
            return onUpdated(object);
        }
        return answer;
    }
    void nodeDeleted(IUpdateable* object) override {
        deleted.push_back(object);
        if (onDeleted) {
            onDeleted(object);
        }
    }
    UpdateStatus answer;
    std::vector<IUpdateable*> updated;
    std::vector<IUpdateable*> deleted;
    std::function<UpdateStatus(IUpdateable*)> onUpdated;
    std::function<void(IUpdateable*)> onDeleted;
};

struct FunctionReporter : IChangeReporter {
    explicit FunctionReporter(std::function<void()> report = {}) : report(std::move(report)) {}
    void reportChanges() const override {
        ++calls;
        if (report) {
            report();
        }
    }
    std::function<void()> report;
    mutable int calls = 0;
};

struct FunctionPruner : IPruneUnreferencedNodes {
    explicit FunctionPruner(std::function<bool()> fn = {}) : fn(std::move(fn)) {}
    bool prune() override {
        ++calls;
        return fn ? fn() : false;
    }
    std::function<bool()> fn;
    int calls = 0;
};

struct TestNotFoundHandler : IUpdateableNotFoundErrorHandler {
    explicit TestNotFoundHandler(bool accept) : accept(accept) {}
    bool canIgnoreNoUpdateable(const NodeInfo& node) const override {
        asked.push_back(node.type() + "/" + node.name());
        return accept;
    }
    bool accept;
    mutable std::vector<std::string> asked;
};

// Turns the logging facility on at the given verbosity for the scope and
// collects every active record; restores the previous settings afterwards.
class LogCapture {
public:
    explicit LogCapture(int verbosity = 5)
        : initialized_(kernel::logging::Logger::s_initialized),
          verbosity_(kernel::logging::Logger::s_verbosity),
          output_(kernel::logging::Logger::s_output) {
        kernel::logging::Logger::s_initialized = true;
        kernel::logging::Logger::s_verbosity = verbosity;
        kernel::logging::Logger::s_output = &text_;
    }
    ~LogCapture() {
        kernel::logging::Logger::s_initialized = initialized_;
        kernel::logging::Logger::s_verbosity = verbosity_;
        kernel::logging::Logger::s_output = output_;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const { return text_.str(); }
    void clear() { text_.str(""); }

private:
    bool initialized_;
    int verbosity_;
    std::ostream* output_;
    std::ostringstream text_;
};

inline std::vector<std::string> names(const std::vector<NodeInfo>& nodes) {
    std::vector<std::string> out;
    out.reserve(nodes.size());
    for (const NodeInfo& node : nodes) {
        out.push_back(node.type() + "/" + node.name());
    }
    return out;
}

// What a host can see of a manager after a pass, one text: its nodes, the
// pending, failed, blocked, suppressed and held-back ones, and the last
// status of each node of `type` named in `names` that has one.
inline std::string queriedState(const DependencyManager& manager, const std::string& type,
                                const std::vector<std::string>& nodeNames) {
    std::ostringstream out;
    const auto list = [&](const char* label, const std::vector<NodeInfo>& nodes) {
        out << label << ":";
        for (const NodeInfo& node : nodes) {
            out << " " << node.name();
        }
        out << "\n";
    };
    list("nodes", manager.allNodes());
    list("pending", manager.getPending());
    list("in error", manager.getInError());
    list("blocked", manager.getBlockedByError());
    list("suppressed", manager.getSuppressed());
    list("held back", manager.getSuppressedByDependency());
    for (const std::string& name : nodeNames) {
        const std::optional<UpdateStatus> status = manager.getLastUpdateStatus(NodeInfo(type, name));
        if (status) {
            out << name << " " << status->result << " " << status->message << "\n";
        }
    }
    return out.str();
}

// The number in the environment variable `variable` when it is a positive
// one, else `fallback`: how many seeds a randomized test plays.
inline int seedsFrom(const char* variable, int fallback) {
    if (const char* text = std::getenv(variable)) {
        const int seeds = std::atoi(text);
        if (seeds > 0) {
            return seeds;
        }
    }
    return fallback;
}

}  // namespace testhost
