// Update listeners: registration and the copies scheduled on each node.
#include <depgraph/manager/ManagerCore.h>

namespace depgraph {

namespace {

const DependencyNode::SharedListeners& noListeners() {
    static const DependencyNode::SharedListeners empty =
        std::make_shared<const DependencyNode::ListenerSet>();
    return empty;
}

}  // namespace

void ManagerCore::registerUpdateListener(const std::string& type, IUpdateListener& listener) {
    DependencyNode::SharedListeners& registered = listeners_[type];
    if (!registered || registered->count(&listener) == 0) {
        // Sets are never changed in place: nodes share them and may be
        // walking one right now.
        auto next = registered ? std::make_shared<DependencyNode::ListenerSet>(*registered)
                               : std::make_shared<DependencyNode::ListenerSet>();
        next->insert(&listener);
        registered = std::move(next);
    }
    resetScheduleNodeListeners(type);
}

void ManagerCore::resetScheduleNodeListeners(const std::string& type) {
    NameMap& names = store_[type];
    const DependencyNode::SharedListeners listeners = listenersOf(type);
    for (auto& [name, node] : names) {
        node->setScheduledListeners(listeners);
    }
}

DependencyNode::SharedListeners ManagerCore::listenersOf(const std::string& type) {
    DependencyNode::SharedListeners& registered = listeners_[type];
    if (!registered) {
        registered = noListeners();
    }
    return registered;
}

}  // namespace depgraph
