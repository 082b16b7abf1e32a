// Finding and creating the node that stands for a NodeInfo.
#include <depgraph/manager/ManagerCore.h>

#include <depgraph/interfaces/IDependencyEventLogger.h>
#include <depgraph/interfaces/IUpdateableNotFoundErrorHandler.h>
#include <depgraph/interfaces/IUpdateableObjectSource.h>

#include <stdexcept>

namespace depgraph {

DependencyNode* ManagerCore::node(const NodeInfo& info) {
    const std::string type = info.type();
    const std::string name = info.name();
    DependencyNode* existing = getExistingNode(type, name);
    // A node without an object does not count as found: each lookup asks the sources again and
    // replaces it, so an object that appears later is picked up.
    if (existing != nullptr && existing->hasUpdateable()) {
        return existing;
    }

    // Throws when no source has the object and no handler accepts that; this call has not yet
    // replaced the stored node at that point.
    IUpdateable* object = getUpdateableObject(info);
    auto created = std::make_shared<DependencyNode>(object, ManagerHandle(link_), info.isPrimary(),
                                                    listenersOf(type));
    eventLogger_->logEvent("CREATE", type, name);

    // Looked up again: the callbacks above may have changed the store.
    NodePtr& slot = store_[type][name];
    // A replaced node stays alive until the outermost operation ends, so
    // addresses of it handed out before stay valid.
    retire(std::move(slot));
    // Only this core's store and identity map take the new node; a copy of the manager keeps the
    // node its own store holds.
    slot = created;
    (*identities_)[created.get()] = NodeIdentity(type, name);
    return created.get();
}

DependencyNode* ManagerCore::getExistingNode(const std::string& type, const std::string& name) {
    // Indexing adds an empty entry for a type not seen before, which the const findStoredNode
    // avoids by using find.
    NameMap& names = store_[type];
    const auto it = names.find(name);
    return it == names.end() ? nullptr : it->second.get();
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
    const auto it = names->second.find(name);
    return it == names->second.end() ? nullptr : it->second.get();
}

IUpdateable* ManagerCore::getUpdateableObject(const NodeInfo& info) {
    const auto range = sources_.equal_range(info.type());
    // Sources of one type are asked in registration order, since equal keys of a multimap keep
    // insertion order, and the first non-null object wins.
    for (auto it = range.first; it != range.second; ++it) {
        if (IUpdateable* object = it->second->getUpdateable(info)) {
            return object;
        }
    }
    // Returning from this call means a handler accepted the absence, so the null below makes
    // node() create a node without an object.
    onNoUpdateableForNode(info);
    return nullptr;
}

void ManagerCore::onNoUpdateableForNode(const NodeInfo& info) const {
    if (!canIgnoreNoUpdateableForNode(info)) {
        throw std::runtime_error("No such updateable object " + info.name() + " of type " +
                                 info.type());
    }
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
    appendNodes(infos, nodes);
    return nodes;
}

void ManagerCore::appendNodes(const std::vector<NodeInfo>& infos,
                              std::vector<DependencyNode*>& out) {
    for (const NodeInfo& info : infos) {
        // The result matches infos in order and length. An info without an object that is listed
        // twice yields two different nodes, the first already replaced in the store by the second.
        out.push_back(node(info));
    }
}

}  // namespace depgraph
