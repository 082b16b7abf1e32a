// Finding and creating the node that stands for a NodeInfo.
#include <depgraph/internal/store/NodeLookup.h>

#include <depgraph/Errors.h>
#include <depgraph/contracts/NodeInfoFields.h>

#include <depgraph/interfaces/IDependencyEventLogger.h>

#include <optional>
#include <utility>

namespace depgraph {

NodeId NodeLookup::lookup(const NodeInfo& info, NodeId requestedBy) {
    // Read in place while nothing calls the host: a stored node with an
    // object is the answer.
    TypeNodes& names = store_.typeNodes(NodeInfoFields::type(info));
    bool withObject = false;
    const NodeId existing = names.find(NodeInfoFields::name(info), withObject);
    if (existing != kNoNode && withObject) {
        return existing;
    }
    // Creating calls the host, which may change what `info` holds: the
    // node takes the type and name it was looked up by.
    const std::string type = info.type();
    const std::string name = info.name();
    return create(names, type, name, info, requestedBy);
}

NodeId NodeLookup::lookup(TypeNodes& names, const std::string& type, const std::string& name,
                          const NodeInfo& info, NodeId requestedBy) {
    bool withObject = false;
    const NodeId existing = names.find(name, withObject);
    if (existing != kNoNode && withObject) {
        return existing;
    }
    return create(names, type, name, info, requestedBy);
}

NodeId NodeLookup::create(TypeNodes& names, const std::string& type, const std::string& name,
                          const NodeInfo& info, NodeId requestedBy) {
    // `names` is `type`'s entry of the store; types are never removed, so it
    // stays valid through the callbacks below.
    NodeGraph& graph = graph_;
    IUpdateable* object = getUpdateableObject(info, requestedBy);
    const DependencyNode::ListenerSet* listeners = registrations_.listenersOf(type);
    const NodeId created =
        graph.pool.create(names.type(), name, object, NodeInfoFields::isPrimary(info), listeners);
    lazyBarred_ = lazyBarred_ || object == nullptr || !NodeInfoFields::isPrimary(info);
    try {
        registrations_.eventLogger()->logEvent("CREATE", type, name);
        // Looked up again: the callbacks above may have changed the store.
        if (names.find(name) == kNoNode) {
            names.insert(created);
        } else {
            store_.reserveReplaced();
            const NodeId replaced = names.replace(created);
            // The replaced node keeps its name here while anything holds it,
            // and stays alive until the outermost operation ends, so
            // addresses of it handed out before stay valid.
            store_.keepNamed(replaced);
            changes_.nodeReplaced(replaced);
            ++graph.detachCount;
            graph.retire(replaced);
        }
    } catch (...) {
        graph.pool.destroy(created);
        throw;
    }
    graph.hold(created);
    changes_.nodeCreated(created);
    return created;
}

DependencyNode* NodeLookup::getExistingNode(const std::string& type, const std::string& name) {
    const NodeId found = store_.typeNodes(type).find(name);
    return found == kNoNode ? nullptr : &graph_[found];
}

IUpdateable* NodeLookup::getUpdateableObject(const NodeInfo& info, NodeId requestedBy) {
    if (IUpdateable* object = registrations_.objectFor(info)) {
        return object;
    }
    onNoUpdateableForNode(info, requestedBy);
    return nullptr;
}

void NodeLookup::onNoUpdateableForNode(const NodeInfo& info, NodeId requestedBy) const {
    if (registrations_.canIgnoreNoUpdateableForNode(info)) {
        return;
    }
    std::optional<NodeInfo> child;
    if (requestedBy != kNoNode) {
        // The child's record stays alive through the lookup of its parents.
        const DependencyNode& node = graph_[requestedBy];
        child.emplace(graph_.typeName(node.type()), node.name(), node.isPrimary());
    }
    throw NodeNotFoundError(info, std::move(child), registrations_.hasSource(info.type()));
}

void NodeLookup::appendNodes(const std::vector<NodeInfo>& infos, std::vector<NodeId>& out) {
    for (const NodeInfo& info : infos) {
        out.push_back(lookup(info));
    }
}

}  // namespace depgraph
