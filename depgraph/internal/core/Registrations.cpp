// The host's registrations: adding, the undo of the latest one, and asking
// them.
#include <depgraph/internal/core/Registrations.h>

#include <depgraph/contracts/NodeInfoFields.h>

#include <depgraph/contracts/LogRecord.h>
#include <depgraph/interfaces/IChangeReporter.h>
#include <depgraph/interfaces/IPruneUnreferencedNodes.h>
#include <depgraph/interfaces/IUpdateableNotFoundErrorHandler.h>
#include <depgraph/interfaces/IUpdateableObjectSource.h>
#include <depgraph/interfaces/NullLogger.h>
#include <depgraph/internal/graph/NodeGraph.h>
#include <depgraph/internal/store/TypeNodes.h>

#include <algorithm>
#include <iterator>
#include <memory>

namespace depgraph {

namespace {

// Erases the last entry of `registry` under `key` whose value is `value`.
template <typename Registry, typename Value>
bool eraseLast(Registry& registry, const std::string& key, Value* value) {
    const auto range = registry.equal_range(key);
    for (auto it = range.second; it != range.first;) {
        --it;
        if (it->second == value) {
            registry.erase(it);
            return true;
        }
    }
    return false;
}

// Erases the last element of `list` equal to `value`.
template <typename Value>
bool eraseLast(std::vector<Value*>& list, Value* value) {
    const auto found = std::find(list.rbegin(), list.rend(), value);
    if (found == list.rend()) {
        return false;
    }
    list.erase(std::next(found).base());
    return true;
}

}  // namespace

Registrations::Registrations() : eventLogger_(nullEventLogger()) {}

void Registrations::registerObjectSource(const std::string& type, IUpdateableObjectSource& source) {
    sources_.emplace(type, &source);
}

bool Registrations::unregisterObjectSource(const std::string& type,
                                           IUpdateableObjectSource& source) {
    return eraseLast(sources_, type, &source);
}

IUpdateable* Registrations::objectFor(const NodeInfo& info) const {
    const auto range = sources_.equal_range(NodeInfoFields::type(info));
    for (auto it = range.first; it != range.second; ++it) {
        if (IUpdateable* object = it->second->getUpdateable(info)) {
            return object;
        }
    }
    return nullptr;
}

bool Registrations::hasSource(const std::string& type) const { return sources_.count(type) != 0; }

void Registrations::addUpdateableNotFoundErrorHandler(
    const IUpdateableNotFoundErrorHandler& handler) {
    notFoundHandlers_.push_back(&handler);
}

bool Registrations::removeUpdateableNotFoundErrorHandler(
    const IUpdateableNotFoundErrorHandler& handler) {
    return eraseLast(notFoundHandlers_, &handler);
}

bool Registrations::canIgnoreNoUpdateableForNode(const NodeInfo& info) const {
    // By index: a handler may register further handlers while it is asked.
    for (std::size_t i = 0; i < notFoundHandlers_.size(); ++i) {
        if (notFoundHandlers_[i]->canIgnoreNoUpdateable(info)) {
            return true;
        }
    }
    return false;
}

void Registrations::registerChangeReporter(const IChangeReporter& reporter) {
    reporters_.push_back(&reporter);
}

bool Registrations::unregisterChangeReporter(const IChangeReporter& reporter) {
    return eraseLast(reporters_, &reporter);
}

void Registrations::reportChanges() const {
    // The reporters registered when discovery starts; one that registers
    // another reporter does not make this loop run on.
    const std::vector<const IChangeReporter*>& reporters = reporters_;
    const std::size_t count = reporters.size();
    writeLogRecord(kLogLevel, "In DependencyManager::discoverChanges ", "Notifying the ",
                   static_cast<std::uint64_t>(count), " IStatusNotifiers");
    for (std::size_t i = 0; i < count; ++i) {
        reporters[i]->reportChanges();
    }
}

void Registrations::registerUnreferencedPruner(const std::string& type,
                                               IPruneUnreferencedNodes& pruner) {
    pruners_.emplace(type, &pruner);
}

bool Registrations::unregisterUnreferencedPruner(const std::string& type,
                                                 IPruneUnreferencedNodes& pruner) {
    return eraseLast(pruners_, type, &pruner);
}

bool Registrations::prune() const {
    bool removedAny = false;
    for (const auto& [type, pruner] : pruners_) {
        // Every pruner is called, whatever the earlier ones answered.
        const bool removed = pruner->prune();
        removedAny = removedAny || removed;
    }
    return removedAny;
}

void Registrations::registerUpdateListener(const std::string& type, IUpdateListener& listener,
                                           NodeGraph& graph) {
    const DependencyNode::ListenerSet*& registered = listeners_[type];
    if (registered == nullptr || registered->count(&listener) == 0) {
        // Sets are never changed in place: nodes share them and may be
        // walking one right now. The graph keeps every set for its life.
        auto next = registered != nullptr
                        ? std::make_unique<DependencyNode::ListenerSet>(*registered)
                        : std::make_unique<DependencyNode::ListenerSet>();
        next->insert(&listener);
        registered = graph.keep(std::move(next));
    }
}

bool Registrations::unregisterUpdateListener(const std::string& type, IUpdateListener& listener,
                                             NodeGraph& graph) {
    const auto found = listeners_.find(type);
    if (found == listeners_.end() || found->second == nullptr ||
        found->second->count(&listener) == 0) {
        return false;
    }
    // A new set, as for a registration: nodes may share the old one.
    auto next = std::make_unique<DependencyNode::ListenerSet>(*found->second);
    next->erase(&listener);
    found->second = next->empty() ? nullptr : graph.keep(std::move(next));
    return true;
}

const DependencyNode::ListenerSet* Registrations::listenersOf(const std::string& type) const {
    // Null stands for the empty set, as for a type without an entry.
    if (listeners_.empty()) {
        return nullptr;
    }
    const auto found = listeners_.find(type);
    return found == listeners_.end() ? nullptr : found->second;
}

void Registrations::resetScheduleNodeListeners(const std::string& type, TypeNodes& names,
                                               NodeGraph& graph) const {
    const DependencyNode::ListenerSet* listeners = listenersOf(type);
    names.forEachNode([&](NodeId id) { graph[id].setScheduledListeners(listeners); });
}

void Registrations::setLogger(IDependencyEventLogger* logger) {
    eventLogger_ = logger != nullptr ? logger : nullEventLogger();
}

}  // namespace depgraph
