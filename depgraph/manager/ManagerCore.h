// ManagerCore: everything a DependencyManager holds and does.
//
// DependencyManager is a thin public shell over this class, so that the
// library's internals stay out of the public header. The core owns the node
// store (the only owner of nodes) and refers to everything the host
// registered by plain pointer. Its operations are grouped by concern in the
// source files of this folder: registrations and copying, node lookup,
// change notification, listener scheduling, graph expansion, pending
// status, the update passes, pruning, queries and suppression, and the DOT
// picture of the graph.
//
// Internal to the library.
#pragma once

#include <depgraph/contracts/NodeInfo.h>
#include <depgraph/manager/IdentityGroup.h>
#include <depgraph/manager/ManagerLink.h>
#include <depgraph/manager/TypeNodes.h>
#include <depgraph/node/DependencyNode.h>
#include <depgraph/node/UpdateStatus.h>
#include <depgraph/validater/DependencyValidater.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class IChangeReporter;
class IDependencyEventLogger;
class IPruneUnreferencedNodes;
class IUpdateListener;
class IUpdateableNotFoundErrorHandler;
class IUpdateableObjectSource;

namespace depgraph {

using NodePtr = std::shared_ptr<DependencyNode>;
using NameMap = TypeNodes;
using NodeStore = std::map<std::string, NameMap>;

// The identity recorded for `node`, or null when there is none.
inline const NodeIdentity* findIdentity(const IdentityMap& identities, const DependencyNode* node) {
    const auto it = identities.find(node);
    return it == identities.end() ? nullptr : &it->second;
}

// The NodeInfo of `node`'s recorded identity; a default NodeInfo when none.
inline NodeInfo infoOf(const IdentityMap& identities, const DependencyNode* node) {
    const NodeIdentity* identity = findIdentity(identities, node);
    return identity == nullptr ? NodeInfo() : NodeInfo(identity->first, identity->second);
}

class ManagerCore {
public:
    ManagerCore();
    // Shares the nodes, the validater state and the link with `other`; every
    // container is a copy of its own.
    ManagerCore(const ManagerCore& other);
    ManagerCore& operator=(const ManagerCore&) = delete;
    ~ManagerCore();

    // A fresh core for a manager whose state moved away: empty, but keeping
    // its event logger.
    static std::unique_ptr<ManagerCore> afterMove(const ManagerCore& movedFrom);

    // True while a public operation of this core is running.
    bool busy() const { return activeOperations_ > 0; }

    // --- Registrations.
    void registerObjectSource(const std::string& type, IUpdateableObjectSource& source);
    void registerUnreferencedPruner(const std::string& type, IPruneUnreferencedNodes& pruner);
    void registerChangeReporter(const IChangeReporter& reporter);
    void addUpdateableNotFoundErrorHandler(const IUpdateableNotFoundErrorHandler& handler);
    void registerUpdateListener(const std::string& type, IUpdateListener& listener);
    void setLogger(IDependencyEventLogger* logger);

    // --- Refresh and update cycle.
    void refreshDependencies();
    void refreshDependenciesAndUpdateNodes();
    void refreshDependenciesAndUpdateNodes(const std::string& type);
    void refreshDependenciesAndUpdateNodes(const std::vector<NodeInfo>& nodes);

    // --- Change notification.
    void notify(int event, const NodeInfo& node);

    // --- Queries and suppression.
    std::vector<NodeInfo> allNodes() const;
    std::vector<NodeInfo> nodesOfType(const std::string& type) const;
    std::vector<NodeInfo> getInError() const;
    std::vector<NodeInfo> getBlockedByError() const;
    void suppress(const NodeInfo& node);
    void unsuppress(const NodeInfo& node);
    std::vector<NodeInfo> getSuppressed() const;
    std::vector<NodeInfo> getSuppressedByDependency() const;
    std::vector<NodeInfo> unreferencedNodes() const;
    std::vector<NodeInfo> unreferencedNodesOfType(const std::string& type) const;

    // --- The graph as Graphviz DOT (DotWriter.cpp).
    void writeDot(std::ostream& out) const;

    // --- Read-only access to the stored nodes, for observers such as the
    // DOT writer. Neither calls the host.
    // Calls visit(type, name, node) for every stored node, in type then name
    // order.
    template <typename Visit>
    void forEachStoredNode(Visit&& visit) const {
        for (const auto& [type, names] : store_) {
            for (const auto& [name, node] : names) {
                visit(type, name, static_cast<const DependencyNode&>(*node));
            }
        }
    }
    // The stored node of `info`'s type and name, or null.
    const DependencyNode* findStoredNode(const NodeInfo& info) const;
    const DependencyNode* findStoredNode(const std::string& type, const std::string& name) const;

    // --- Reached by nodes through their ManagerHandle.
    bool updatePendingStatus(const std::vector<NodeInfo>& nodes);
    UpdateStatus updateNodes(const std::vector<NodeInfo>& nodes);
    void updateDependencyGraph(const std::vector<NodeInfo>& parents, const DependencyNode* child,
                               int depth);

    // --- Node lookup, open to the library's tests.
    DependencyNode* node(const NodeInfo& info);
    DependencyNode* getExistingNode(const std::string& type, const std::string& name);
    std::vector<DependencyNode*> nodeInfoToVector(const std::vector<NodeInfo>& infos);
    NodeInfo nodeToInfo(const DependencyNode* node) const;
    bool canIgnoreNoUpdateableForNode(const NodeInfo& info) const;
    const DependencyValidater& validater() const { return validater_; }
    const std::shared_ptr<ManagerLink>& link() const { return link_; }

private:
    friend class OperationScope;
    friend class RefreshScope;
    friend class StoreWalk;

    // Node lookup.
    IUpdateable* getUpdateableObject(const NodeInfo& info);
    void onNoUpdateableForNode(const NodeInfo& info) const;
    void appendNodes(const std::vector<NodeInfo>& infos, std::vector<DependencyNode*>& out);
    void retire(NodePtr node);

    // Change notification.
    void removeNode(const NodeInfo& info);

    // Listener scheduling.
    void resetScheduleNodeListeners(const std::string& type);
    DependencyNode::SharedListeners listenersOf(const std::string& type);

    // Refresh and update cycle.
    void refresh();
    template <typename UpdatePass>
    void refreshThenUpdate(UpdatePass&& updatePass);
    void discoverChanges();
    void updatePendingStatusesAndExpandGraph();
    UpdateStatus updateNodes();
    UpdateStatus updateNodes(const std::string& type);
    UpdateStatus updateNodes(NameMap& nodes);
    UpdateStatus updateNodes(std::vector<DependencyNode*>& nodes);
    // The pass over a list of nodes, parents first; takes the list as its
    // working stack.
    UpdateStatus updatePass(std::vector<DependencyNode*> pending);

    // Pending status.
    void updatePendingStatuses();

    // Graph expansion.
    void reset();
    void updateDependencyGraph();
    std::string makeCyclicErrorMessage(const std::vector<NodeInfo>& parents,
                                       const DependencyNode* child,
                                       const std::exception& error) const;
    // Throws std::runtime_error "Dag has cycles" naming `path` from `repeated`
    // on (or `repeated` and then all of `path` when it is not on it).
    [[noreturn]] void throwCycle(const DependencyNode* repeated,
                                 const std::vector<const DependencyNode*>& path) const;

    // Pruning.
    bool pruneNodes();

    // Queries.
    std::vector<NodeInfo> selectFromNodeStore(
        const std::function<bool(DependencyNode*)>& predicate) const;
    std::vector<NodeInfo> toInfos(const std::vector<const DependencyNode*>& nodes,
                                  const std::string* onlyType) const;

    std::multimap<std::string, IUpdateableObjectSource*> sources_;
    std::vector<const IChangeReporter*> reporters_;
    NodeStore store_;
    std::map<std::string, DependencyNode::SharedListeners> listeners_;
    // This core's identities, held by pointer so that the validater's
    // naming group can refer to it weakly (see IdentityGroup). A moved
    // manager keeps its core, and with it this map.
    std::shared_ptr<IdentityMap> identities_;
    // Every manager sharing validater_'s state is a member; the validater
    // names nodes through it.
    std::shared_ptr<IdentityGroup> identityGroup_;
    DependencyValidater validater_;
    std::vector<const IUpdateableNotFoundErrorHandler*> notFoundHandlers_;
    std::multimap<std::string, IPruneUnreferencedNodes*> pruners_;
    bool pruning_ = false;
    IDependencyEventLogger* eventLogger_;

    std::shared_ptr<ManagerLink> link_;
    int activeOperations_ = 0;
    std::uint64_t removals_ = 0;             // nodes removed, ever
    std::vector<class StoreWalk*> walks_;    // walks in progress, see StoreWalk
};

// Marks a public operation of `core` for its duration: points the link at the
// core and keeps the nodes the operation retires alive until the outermost
// operation ends.
class OperationScope {
public:
    explicit OperationScope(ManagerCore& core);
    ~OperationScope();
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

private:
    ManagerCore& core_;
    ManagerCore* previous_;
};

// Walks one type's nodes in name order while the visit may add or remove
// nodes: a removal of the current node advances the walk past it first.
class StoreWalk {
public:
    StoreWalk(ManagerCore& core, NameMap& names);
    ~StoreWalk();
    StoreWalk(const StoreWalk&) = delete;
    StoreWalk& operator=(const StoreWalk&) = delete;

    // The node to visit next, or null when the walk is over.
    DependencyNode* next();
    // Called by the core before it erases `entry` from `names`.
    void beforeErase(const NameMap* names, NameMap::iterator entry);

private:
    ManagerCore& core_;
    NameMap& names_;
    NameMap::iterator current_;
    bool started_ = false;
    bool advanced_ = false;
};

}  // namespace depgraph
