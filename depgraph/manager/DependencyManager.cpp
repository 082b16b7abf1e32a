// The public shell: every operation forwards to the manager's core.
#include <depgraph/manager/DependencyManager.h>

#include <depgraph/internal/core/ManagerCore.h>

#include <stdexcept>
#include <utility>

using depgraph::ManagerCore;

namespace {

void requireIdle(const ManagerCore& core, const char* what) {
    if (core.busy()) {
        throw std::logic_error(std::string("DependencyManager: cannot ") + what +
                               " a manager while one of its operations is running");
    }
}

}  // namespace

DependencyManager::DependencyManager() : core_(std::make_unique<ManagerCore>()) {}

DependencyManager::DependencyManager(const DependencyManager& other)
    : INodeListener(other), core_(std::make_unique<ManagerCore>(*other.core_)) {}

DependencyManager& DependencyManager::operator=(const DependencyManager& other) {
    if (this != &other) {
        requireIdle(*core_, "assign to");
        auto copy = std::make_unique<ManagerCore>(*other.core_);
        INodeListener::operator=(other);
        core_ = std::move(copy);
    }
    return *this;
}

// The core itself changes hands, so an operation of the source that is still
// running (a callback moving the manager away) goes on undisturbed.
DependencyManager::DependencyManager(DependencyManager&& other)
    : INodeListener(other), core_(ManagerCore::afterMove(*other.core_)) {
    core_.swap(other.core_);
}

DependencyManager& DependencyManager::operator=(DependencyManager&& other) {
    if (this != &other) {
        requireIdle(*core_, "assign to");
        auto fresh = ManagerCore::afterMove(*other.core_);
        INodeListener::operator=(other);
        core_ = std::move(other.core_);
        other.core_ = std::move(fresh);
    }
    return *this;
}

DependencyManager::~DependencyManager() = default;

void DependencyManager::registerObjectSource(const std::string& type,
                                             IUpdateableObjectSource& source) {
    core_->registerObjectSource(type, source);
}

void DependencyManager::registerUnreferencedPruner(const std::string& type,
                                                   IPruneUnreferencedNodes& pruner) {
    core_->registrations().registerUnreferencedPruner(type, pruner);
}

void DependencyManager::registerChangeReporter(const IChangeReporter& reporter) {
    core_->registrations().registerChangeReporter(reporter);
}

void DependencyManager::addUpdateableNotFoundErrorHandler(
    const IUpdateableNotFoundErrorHandler& handler) {
    core_->registrations().addUpdateableNotFoundErrorHandler(handler);
}

void DependencyManager::registerUpdateListener(const std::string& type,
                                               IUpdateListener& listener) {
    core_->registerUpdateListener(type, listener);
}

void DependencyManager::setLogger(IDependencyEventLogger* logger) {
    core_->registrations().setLogger(logger);
}

bool DependencyManager::unregisterObjectSource(const std::string& type,
                                               IUpdateableObjectSource& source) {
    requireIdle(*core_, "undo a registration of");
    return core_->registrations().unregisterObjectSource(type, source);
}

bool DependencyManager::unregisterUnreferencedPruner(const std::string& type,
                                                     IPruneUnreferencedNodes& pruner) {
    requireIdle(*core_, "undo a registration of");
    return core_->registrations().unregisterUnreferencedPruner(type, pruner);
}

bool DependencyManager::unregisterChangeReporter(const IChangeReporter& reporter) {
    requireIdle(*core_, "undo a registration of");
    return core_->registrations().unregisterChangeReporter(reporter);
}

bool DependencyManager::removeUpdateableNotFoundErrorHandler(
    const IUpdateableNotFoundErrorHandler& handler) {
    requireIdle(*core_, "undo a registration of");
    return core_->registrations().removeUpdateableNotFoundErrorHandler(handler);
}

bool DependencyManager::unregisterUpdateListener(const std::string& type,
                                                 IUpdateListener& listener) {
    requireIdle(*core_, "undo a registration of");
    return core_->unregisterUpdateListener(type, listener);
}

void DependencyManager::refreshDependencies() { core_->refreshDependencies(); }

void DependencyManager::refreshDependenciesAndUpdateNodes() {
    core_->refreshDependenciesAndUpdateNodes();
}

void DependencyManager::refreshDependenciesAndUpdateNodes(const std::string& type) {
    core_->refreshDependenciesAndUpdateNodes(type);
}

void DependencyManager::refreshDependenciesAndUpdateNodes(const std::vector<NodeInfo>& nodes) {
    core_->refreshDependenciesAndUpdateNodes(nodes);
}

void DependencyManager::notify(Event event, const NodeInfo& node) {
    core_->notify(static_cast<int>(event), node);
}

std::vector<NodeInfo> DependencyManager::allNodes() const { return core_->queries().allNodes(); }

std::vector<NodeInfo> DependencyManager::nodesOfType(const std::string& type) const {
    return core_->queries().nodesOfType(type);
}

std::vector<NodeInfo> DependencyManager::getInError() const { return core_->queries().getInError(); }

std::vector<NodeInfo> DependencyManager::getBlockedByError() const {
    return core_->queries().getBlockedByError();
}

void DependencyManager::suppress(const NodeInfo& node) { core_->suppress(node); }

void DependencyManager::suppress(const std::vector<NodeInfo>& nodes) {
    for (const NodeInfo& node : nodes) {
        core_->suppress(node);
    }
}

void DependencyManager::unsuppress(const NodeInfo& node) { core_->unsuppress(node); }

void DependencyManager::unsuppress(const std::vector<NodeInfo>& nodes) {
    for (const NodeInfo& node : nodes) {
        core_->unsuppress(node);
    }
}

std::vector<NodeInfo> DependencyManager::getSuppressed() const { return core_->queries().getSuppressed(); }

std::vector<NodeInfo> DependencyManager::getSuppressedByDependency() const {
    return core_->queries().getSuppressedByDependency();
}

std::vector<NodeInfo> DependencyManager::unreferencedNodes() const {
    return core_->queries().unreferencedNodes();
}

std::vector<NodeInfo> DependencyManager::unreferencedNodesOfType(const std::string& type) const {
    return core_->queries().unreferencedNodesOfType(type);
}

void DependencyManager::writeDot(std::ostream& out) const { core_->queriesReadingPending().writeDot(out); }

void DependencyManager::setIncrementalRefresh(bool on) { core_->modes().setIncrementalRefresh(on); }

bool DependencyManager::incrementalRefresh() const { return core_->modes().incrementalRefresh(); }

void DependencyManager::setChangeCutoff(bool on) { core_->modes().setChangeCutoff(on); }

bool DependencyManager::changeCutoff() const { return core_->modes().changeCutoff(); }

std::optional<UpdateStatus> DependencyManager::getLastUpdateStatus(const NodeInfo& node) const {
    return core_->queries().getLastUpdateStatus(node);
}

std::vector<NodeInfo> DependencyManager::getBlockingCauses(const NodeInfo& node) const {
    return core_->queries().getBlockingCauses(node);
}

std::vector<NodeInfo> DependencyManager::getPending() const { return core_->queriesReadingPending().getPending(); }
