// The public shell: every operation forwards to the manager's core.
#include <depgraph/manager/DependencyManager.h>

#include <depgraph/internal/core/ManagerCore.h>
#include <depgraph/internal/update/UpdatePool.h>

#include <stdexcept>
#include <utility>

using depgraph::ManagerCore;

namespace {

// The core of a manager, for a call that is not made from an update() on one
// of a manager's update threads: only the thread running the pass calls in.
ManagerCore& use(const std::unique_ptr<ManagerCore>& core) {
    // The thread test comes before the dereference, so a refused call never touches the core. It
    // asks only whether the current thread is a pool thread, not whose pool it is, so a call into
    // a second, unrelated manager is refused as well.
    if (depgraph::UpdatePool::onPoolThread()) {
        throw std::logic_error(
            "DependencyManager: cannot be called from an update() that runs on one of a "
            "manager's update threads (setUpdateThreads); only the thread that runs the "
            "pass may call a manager");
    }
    // Nothing tests for null here: constructors and moves must leave a core behind in every
    // manager, the moved-from one included.
    return *core;
}

// The text in what completes the sentence of the error: "assign to" gives "DependencyManager:
// cannot assign to a manager while one of its operations is running". Callers pass the core
// through use() first, so a wrong thread is reported before a busy manager.
void requireIdle(const ManagerCore& core, const char* what) {
    if (core.busy()) {
        throw std::logic_error(std::string("DependencyManager: cannot ") + what +
                               " a manager while one of its operations is running");
    }
}

}  // namespace

DependencyManager::DependencyManager() : core_(std::make_unique<ManagerCore>()) {}

// The source is not checked for being idle, so a callback may copy the manager that is calling it.
DependencyManager::DependencyManager(const DependencyManager& other)
    : INodeListener(other), core_(std::make_unique<ManagerCore>(use(other.core_))) {}

DependencyManager& DependencyManager::operator=(const DependencyManager& other) {
    // Self-assignment skips the idle check too, so even during a running operation it does nothing
    // instead of throwing.
    if (this != &other) {
        // Only the target has to be idle: its old core is destroyed below, and a running operation
        // would still be executing inside it.
        requireIdle(use(core_), "assign to");
        // The copy is built before this manager changes, so if copying throws, the old core with
        // its graph and registrations stays in place.
        auto copy = std::make_unique<ManagerCore>(use(other.core_));
        INodeListener::operator=(other);
        core_ = std::move(copy);
    }
    return *this;
}

// The core itself changes hands, so an operation of the source that is still
// running (a callback moving the manager away) goes on undisturbed.
DependencyManager::DependencyManager(DependencyManager&& other)
    : INodeListener(other), core_(ManagerCore::afterMove(use(other.core_))) {
    // Until here core_ holds the fresh core made by afterMove(). The swap gives this manager the
    // source's core and the source the fresh one, so neither pointer is null at any point.
    core_.swap(other.core_);
}

DependencyManager& DependencyManager::operator=(DependencyManager&& other) {
    if (this != &other) {
        requireIdle(use(core_), "assign to");
        // This has to run while other.core_ still points to the old core. Anything that can throw
        // belongs before the two pointer moves below, because between them the source has no core;
        // the moves themselves cannot throw.
        auto fresh = ManagerCore::afterMove(use(other.core_));
        INodeListener::operator=(other);
        core_ = std::move(other.core_);
        other.core_ = std::move(fresh);
    }
    return *this;
}

// Defaulted here and not in the header, because deleting the core needs the complete ManagerCore
// type, which the header only forward declares.
DependencyManager::~DependencyManager() = default;

void DependencyManager::registerObjectSource(const std::string& type,
                                             IUpdateableObjectSource& source) {
    // Goes to the core itself, not just to registrations(), since registering a source also makes
    // the type known. There is no idle check, unlike in the calls that undo a registration.
    use(core_).registerObjectSource(type, source);
}

void DependencyManager::registerUnreferencedPruner(const std::string& type,
                                                   IPruneUnreferencedNodes& pruner) {
    use(core_).registrations().registerUnreferencedPruner(type, pruner);
}

void DependencyManager::registerChangeReporter(const IChangeReporter& reporter) {
    use(core_).registrations().registerChangeReporter(reporter);
}

void DependencyManager::addUpdateableNotFoundErrorHandler(
    const IUpdateableNotFoundErrorHandler& handler) {
    use(core_).registrations().addUpdateableNotFoundErrorHandler(handler);
}

void DependencyManager::registerUpdateListener(const std::string& type,
                                               IUpdateListener& listener) {
    use(core_).registerUpdateListener(type, listener);
}

void DependencyManager::setLogger(IDependencyEventLogger* logger) {
    use(core_).registrations().setLogger(logger);
}

bool DependencyManager::unregisterObjectSource(const std::string& type,
                                               IUpdateableObjectSource& source) {
    // Throws before the registrations are touched, so a refused call leaves the registration in
    // force and the object must stay alive.
    requireIdle(use(core_), "undo a registration of");
    return use(core_).registrations().unregisterObjectSource(type, source);
}

bool DependencyManager::unregisterUnreferencedPruner(const std::string& type,
                                                     IPruneUnreferencedNodes& pruner) {
    requireIdle(use(core_), "undo a registration of");
    return use(core_).registrations().unregisterUnreferencedPruner(type, pruner);
}

bool DependencyManager::unregisterChangeReporter(const IChangeReporter& reporter) {
    requireIdle(use(core_), "undo a registration of");
    return use(core_).registrations().unregisterChangeReporter(reporter);
}

bool DependencyManager::removeUpdateableNotFoundErrorHandler(
    const IUpdateableNotFoundErrorHandler& handler) {
    requireIdle(use(core_), "undo a registration of");
    return use(core_).registrations().removeUpdateableNotFoundErrorHandler(handler);
}

bool DependencyManager::unregisterUpdateListener(const std::string& type,
                                                 IUpdateListener& listener) {
    requireIdle(use(core_), "undo a registration of");
    // Handled by the core, unlike the other removals, because the stored nodes of the type must
    // drop the listener as well as the registration list.
    return use(core_).unregisterUpdateListener(type, listener);
}

// No idle check is made in the refresh calls, so a refresh started from a callback reaches the
// core, which has to deal with it.
void DependencyManager::refreshDependencies() { use(core_).refreshDependencies(); }

void DependencyManager::refreshDependenciesAndUpdateNodes() {
    use(core_).refreshDependenciesAndUpdateNodes();
}

void DependencyManager::refreshDependenciesAndUpdateNodes(const std::string& type) {
    use(core_).refreshDependenciesAndUpdateNodes(type);
}

void DependencyManager::refreshDependenciesAndUpdateNodes(const std::vector<NodeInfo>& nodes) {
    use(core_).refreshDependenciesAndUpdateNodes(nodes);
}

void DependencyManager::notify(Event event, const NodeInfo& node) {
    // The cast does not check the range: a value outside the enum arrives at the core unchanged,
    // and ignoring unknown events is left to it.
    use(core_).notify(static_cast<int>(event), node);
}

// Queries pass through use() too, so an update() on a pool thread gets std::logic_error even for a
// read.
std::vector<NodeInfo> DependencyManager::allNodes() const { return use(core_).queries().allNodes(); }

std::vector<NodeInfo> DependencyManager::nodesOfType(const std::string& type) const {
    return use(core_).queries().nodesOfType(type);
}

std::vector<NodeInfo> DependencyManager::getInError() const { return use(core_).queries().getInError(); }

std::vector<NodeInfo> DependencyManager::getBlockedByError() const {
    return use(core_).queries().getBlockedByError();
}

void DependencyManager::suppress(const NodeInfo& node) { use(core_).suppress(node); }

void DependencyManager::suppress(const std::vector<NodeInfo>& nodes) {
    // Nodes are handled one at a time with no rollback: if the second of three throws, the first
    // stays suppressed and the third is not reached. With an empty list use() is never called, so
    // not even the thread check runs.
    for (const NodeInfo& node : nodes) {
        use(core_).suppress(node);
    }
}

void DependencyManager::unsuppress(const NodeInfo& node) { use(core_).unsuppress(node); }

void DependencyManager::unsuppress(const std::vector<NodeInfo>& nodes) {
    for (const NodeInfo& node : nodes) {
        use(core_).unsuppress(node);
    }
}

std::vector<NodeInfo> DependencyManager::getSuppressed() const { return use(core_).queries().getSuppressed(); }

std::vector<NodeInfo> DependencyManager::getSuppressedByDependency() const {
    return use(core_).queries().getSuppressedByDependency();
}

std::vector<NodeInfo> DependencyManager::unreferencedNodes() const {
    return use(core_).queries().unreferencedNodes();
}

std::vector<NodeInfo> DependencyManager::unreferencedNodesOfType(const std::string& type) const {
    return use(core_).queries().unreferencedNodesOfType(type);
}

// This and getPending() use queriesReadingPending() because their answers show pending states,
// which a change cutoff pass may not have marked on descendants yet. A new query that depends on
// pending states needs the same accessor.
void DependencyManager::writeDot(std::ostream& out) const { use(core_).queriesReadingPending().writeDot(out); }

void DependencyManager::setIncrementalRefresh(bool on) { use(core_).modes().setIncrementalRefresh(on); }

bool DependencyManager::incrementalRefresh() const { return use(core_).modes().incrementalRefresh(); }

void DependencyManager::setChangeCutoff(bool on) { use(core_).modes().setChangeCutoff(on); }

bool DependencyManager::changeCutoff() const { return use(core_).modes().changeCutoff(); }

std::optional<UpdateStatus> DependencyManager::getLastUpdateStatus(const NodeInfo& node) const {
    return use(core_).queries().getLastUpdateStatus(node);
}

std::vector<NodeInfo> DependencyManager::getBlockingCauses(const NodeInfo& node) const {
    return use(core_).queries().getBlockingCauses(node);
}

std::vector<NodeInfo> DependencyManager::getPending() const { return use(core_).queriesReadingPending().getPending(); }

void DependencyManager::setUpdateThreads(unsigned n) {
    ManagerCore& core = use(core_);
    // The check does not look at n, so during an operation even setting the current number again
    // throws. It has to precede setThreads(), since a change of number joins the threads a running
    // pass may be using.
    requireIdle(core, "change the update threads of");
    core.updates().setThreads(n);
}

unsigned DependencyManager::updateThreads() const { return use(core_).updates().threads(); }
