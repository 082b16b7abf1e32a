// Helpers for the manager tests: a host with one object source and an event
// logger already wired to a manager, a shared journal that records the order
// of calls across several host objects, and a way to read the text of a
// std::runtime_error.
//
// Built on the test doubles of TestHost.h. Everything here is host code: it
// uses the public surface of the library only.
#pragma once

#include <support/TestHost.h>

#include <depgraph/depgraph.h>

#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace managertest {

using testhost::FunctionPruner;
using testhost::FunctionReporter;
using testhost::names;
using testhost::RecordingEventLogger;
using testhost::RecordingListener;
using testhost::TestNotFoundHandler;
using testhost::TestObject;
using testhost::TestSource;

// The message of the std::runtime_error that `action` throws, or "" when it
// returns normally. Any other exception leaves the helper (and fails the test).
inline std::string runtimeErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

inline std::string noSuchObject(const std::string& type, const std::string& name) {
    return "No such updateable object " + name + " of type " + type;
}

inline std::string invalidType(const std::string& type) {
    return "Invalid dependency node type: " + type;
}

inline const std::string kPruningOnlyDelete = "DeleteNode is the only event type allowed while pruning.";

// One ordered record of calls made on several host objects.
using Journal = std::vector<std::string>;

// A source that gives the same answer (an object, or null) for every node and
// writes its label to a journal each time it is asked.
struct JournalSource : IUpdateableObjectSource {
    JournalSource() = default;
    JournalSource(std::string label, IUpdateable* answer, Journal* journal)
        : label(std::move(label)), answer(answer), journal(journal) {}

    IUpdateable* getUpdateable(const NodeInfo&) override {
        if (journal != nullptr) {
            journal->push_back(label);
        }
        return answer;
    }

    std::string label;
    IUpdateable* answer = nullptr;
    Journal* journal = nullptr;
};

// An event logger that writes "EVENT type/name" to a journal, and can be told
// to throw on one event text.
struct JournalEventLogger : IDependencyEventLogger {
    explicit JournalEventLogger(Journal& journal) : journal(journal) {}

    void logEvent(const std::string& event, const std::string& type,
                  const std::string& name) override {
        if (event == throwOn) {
            throw std::runtime_error("logger refused " + event);
        }
        journal.push_back(event + " " + type + "/" + name);
    }

    Journal& journal;
    std::string throwOn;  // the event text to throw on; "" for none
};

// A listener that writes "<label> updated" and "<label> deleted" to a
// journal and answers a fixed status.
struct JournalListener : IUpdateListener {
    UpdateStatus nodeUpdated(IUpdateable*) override {
        journal->push_back(label + " updated");
        return answer;
    }
    void nodeDeleted(IUpdateable*) override { journal->push_back(label + " deleted"); }

    std::string label;
    Journal* journal = nullptr;
    UpdateStatus answer;
};

// A manager with a TestSource registered for the given types and a
// RecordingEventLogger set. The host objects are declared before the manager,
// so they outlive it.
struct Host {
    explicit Host(std::initializer_list<std::string> types = {"job"}) {
        for (const std::string& type : types) {
            manager.registerObjectSource(type, source);
        }
        manager.setLogger(&events);
    }

    // Adds the object behind type/name to the source and reports the node as
    // modified, so that the manager creates it.
    TestObject& create(const std::string& type, const std::string& name,
                       std::vector<NodeInfo> parents = {}) {
        TestObject& object = source.add(type, name, std::move(parents));
        manager.notify(INodeListener::ModifyNode, NodeInfo(type, name));
        return object;
    }

    void modify(const std::string& type, const std::string& name) {
        manager.notify(INodeListener::ModifyNode, NodeInfo(type, name));
    }

    void remove(const std::string& type, const std::string& name) {
        manager.notify(INodeListener::DeleteNode, NodeInfo(type, name));
    }

    TestSource source;
    RecordingEventLogger events;
    DependencyManager manager;
};

}  // namespace managertest
