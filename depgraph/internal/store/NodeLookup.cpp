// Finding and creating the node that stands for a NodeInfo.
#include <depgraph/internal/core/ManagerCore.h>

#include <depgraph/Errors.h>
#include <depgraph/contracts/NodeInfoFields.h>

#include <depgraph/interfaces/IDependencyEventLogger.h>
#include <depgraph/interfaces/IUpdateableNotFoundErrorHandler.h>
#include <depgraph/interfaces/IUpdateableObjectSource.h>

#include <optional>
#include <utility>

namespace depgraph {

DependencyNode* ManagerCore::node(const NodeInfo& info) { return &(*graph_)[lookup(info)]; }

NodeId ManagerCore::lookup(const NodeInfo& info, NodeId requestedBy) {
    const std::string type = info.type();
    const std::string name = info.name();
    return lookup(typeNodes(type), type, name, info, requestedBy);
}

NodeId ManagerCore::lookup(TypeNodes& names, const std::string& type, const std::string& name,
                           const NodeInfo& info, NodeId requestedBy) {
    // `names` is `type`'s entry of the store; types are never removed, so it
    // stays valid through the callbacks below.
    NodeGraph& graph = *graph_;
    bool withObject = false;
    const NodeId existing = names.find(name, withObject);
    if (existing != kNoNode && withObject) {
        return existing;
    }

    IUpdateable* object = getUpdateableObject(info, requestedBy);
    const DependencyNode::ListenerSet* listeners = listenersOf(type);
    const NodeId created =
        graph.pool.create(names.type(), name, object, NodeInfoFields::isPrimary(info), listeners);
    try {
        eventLogger_->logEvent("CREATE", type, name);
        // Looked up again: the callbacks above may have changed the store.
        if (names.find(name) == kNoNode) {
            names.insert(created);
        } else {
            replacedNamed_.reserve(replacedNamed_.size() + 1);
            const NodeId replaced = names.replace(created);
            // The replaced node keeps its name here, as a map of identities
            // by address would keep its entry, and stays alive until the
            // outermost operation ends, so addresses of it handed out before
            // stay valid.
            if (replacedNamed_.insert(replaced).second) {
                graph.name(replaced);
            }
            recordRemoved(replaced);
            ++graph.detachCount;
            graph.retire(replaced);
        }
    } catch (...) {
        graph.pool.destroy(created);
        throw;
    }
    graph.hold(created);
    recordReported(created, false);
    return created;
}

DependencyNode* ManagerCore::getExistingNode(const std::string& type, const std::string& name) {
    const NodeId found = typeNodes(type).find(name);
    return found == kNoNode ? nullptr : &(*graph_)[found];
}

const DependencyNode* ManagerCore::findStoredNode(const NodeInfo& info) const {
    return findStoredNode(info.type(), info.name());
}

const DependencyNode* ManagerCore::findStoredNode(const std::string& type,
                                                  const std::string& name) const {
    const auto names = store_.find(type);
    if (names == store_.end()) {
        return nullptr;
    }
    const NodeId found = names->second.find(name);
    return found == kNoNode ? nullptr : &(*graph_)[found];
}

IUpdateable* ManagerCore::getUpdateableObject(const NodeInfo& info, NodeId requestedBy) {
    const auto range = sources_.equal_range(NodeInfoFields::type(info));
    for (auto it = range.first; it != range.second; ++it) {
        if (IUpdateable* object = it->second->getUpdateable(info)) {
            return object;
        }
    }
    onNoUpdateableForNode(info, requestedBy);
    return nullptr;
}

void ManagerCore::onNoUpdateableForNode(const NodeInfo& info, NodeId requestedBy) const {
    if (canIgnoreNoUpdateableForNode(info)) {
        return;
    }
    std::optional<NodeInfo> child;
    if (requestedBy != kNoNode) {
        // The child's record stays alive through the lookup of its parents.
        const DependencyNode& node = (*graph_)[requestedBy];
        child.emplace(graph_->typeName(node.type()), node.name(), node.isPrimary());
    }
    throw NodeNotFoundError(info, std::move(child), sources_.count(info.type()) != 0);
}

bool ManagerCore::canIgnoreNoUpdateableForNode(const NodeInfo& info) const {
    // By index: a handler may register further handlers while it is asked.
    for (std::size_t i = 0; i < notFoundHandlers_.size(); ++i) {
        if (notFoundHandlers_[i]->canIgnoreNoUpdateable(info)) {
            return true;
        }
    }
    return false;
}

std::vector<DependencyNode*> ManagerCore::nodeInfoToVector(const std::vector<NodeInfo>& infos) {
    std::vector<DependencyNode*> nodes;
    nodes.reserve(infos.size());
    for (const NodeInfo& info : infos) {
        nodes.push_back(node(info));
    }
    return nodes;
}

void ManagerCore::appendNodes(const std::vector<NodeInfo>& infos, std::vector<NodeId>& out) {
    for (const NodeInfo& info : infos) {
        out.push_back(lookup(info));
    }
}

}  // namespace depgraph
