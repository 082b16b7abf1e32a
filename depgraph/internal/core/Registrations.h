// Registrations: what the host registered with one manager.
//
// Object sources and pruners are kept by type, change reporters and
// not-found handlers in the order registered, update listeners as one shared
// set per type, and the event logger; all by plain pointer, none owned. Each
// undo removes the latest registration made with the same arguments. A copy
// of a manager copies its registrations.
//
// Internal to the library.
#pragma once

#include <depgraph/contracts/NodeInfo.h>
#include <depgraph/internal/graph/DependencyNode.h>

#include <map>
#include <string>
#include <vector>

class IChangeReporter;
class IDependencyEventLogger;
class IPruneUnreferencedNodes;
class IUpdateListener;
class IUpdateable;
class IUpdateableNotFoundErrorHandler;
class IUpdateableObjectSource;

namespace depgraph {

class NodeGraph;
class TypeNodes;

// Holds the host's registrations and asks them: the sources for an object,
// the handlers whether a missing one may be ignored, the pruners to prune.
class Registrations {
public:
    Registrations();
    Registrations(const Registrations& other) = default;
    Registrations& operator=(const Registrations&) = delete;

    // --- Object sources.
    void registerObjectSource(const std::string& type, IUpdateableObjectSource& source);
    bool unregisterObjectSource(const std::string& type, IUpdateableObjectSource& source);
    // The object the first of `info`'s type's sources (in order of
    // registration) gives for it, or null.
    IUpdateable* objectFor(const NodeInfo& info) const;
    bool hasSource(const std::string& type) const;

    // --- Not-found handlers.
    void addUpdateableNotFoundErrorHandler(const IUpdateableNotFoundErrorHandler& handler);
    bool removeUpdateableNotFoundErrorHandler(const IUpdateableNotFoundErrorHandler& handler);
    // Whether a handler accepts that `info` has no object.
    bool canIgnoreNoUpdateableForNode(const NodeInfo& info) const;

    // --- Change reporters.
    void registerChangeReporter(const IChangeReporter& reporter);
    bool unregisterChangeReporter(const IChangeReporter& reporter);
    // Asks every change reporter registered when it starts to report its
    // changes, in registration order.
    void reportChanges() const;

    // --- Pruners.
    void registerUnreferencedPruner(const std::string& type, IPruneUnreferencedNodes& pruner);
    bool unregisterUnreferencedPruner(const std::string& type, IPruneUnreferencedNodes& pruner);
    // Calls every pruner, whatever the earlier ones answered; true when one
    // said it removed something.
    bool prune() const;
    // Whether any pruner is registered.
    bool hasPruners() const { return !pruners_.empty(); }

    // --- Update listeners. The sets live as long as `graph`, which nodes
    // share them through; a set is never changed once made.
    void registerUpdateListener(const std::string& type, IUpdateListener& listener,
                                NodeGraph& graph);
    bool unregisterUpdateListener(const std::string& type, IUpdateListener& listener,
                                  NodeGraph& graph);
    // `type`'s set, null standing for the empty set.
    const DependencyNode::ListenerSet* listenersOf(const std::string& type) const;
    // Schedules `type`'s set on each of `names`, the store's nodes of `type`.
    void resetScheduleNodeListeners(const std::string& type, TypeNodes& names,
                                    NodeGraph& graph) const;

    // --- The event logger; never null (a null logger stands for none).
    void setLogger(IDependencyEventLogger* logger);
    IDependencyEventLogger* eventLogger() const { return eventLogger_; }

private:
    std::multimap<std::string, IUpdateableObjectSource*> sources_;
    std::vector<const IChangeReporter*> reporters_;
    std::map<std::string, const DependencyNode::ListenerSet*> listeners_;
    std::vector<const IUpdateableNotFoundErrorHandler*> notFoundHandlers_;
    std::multimap<std::string, IPruneUnreferencedNodes*> pruners_;
    IDependencyEventLogger* eventLogger_;
};

}  // namespace depgraph
