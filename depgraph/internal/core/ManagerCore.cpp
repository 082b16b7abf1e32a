// The core's construction and copying, the registrations that touch the
// store, and the scope that frames its public operations.
#include <depgraph/internal/core/ManagerCore.h>

#include <atomic>
#include <functional>

namespace depgraph {

namespace {

// A number of its own for every core, never reused.
std::uint64_t newSerial() {
    static std::atomic<std::uint64_t> last{0};
    // fetch_add returns the value before the addition, so the first core gets 1 and 0 is never
    // handed out. Relaxed order is enough because only the uniqueness of the number matters, not
    // its order against other memory.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

ManagerCore::ManagerCore()
    : graph_(std::make_shared<NodeGraph>()),
      store_(*graph_),
      namer_(namerOf(store_)),
      identityGroup_(std::make_shared<IdentityGroup>(graph_)),
      serial_(newSerial()),
      nodeLookup_(*graph_, store_, registrations_, nodeChanges_, lazyBarred_),
      parentLists_(nodeLookup_, changeLog_, storeRanks_, lazyBarred_),
      cycleErrors_(StoreView(store_, *graph_, *identityGroup_)) {
    identityGroup_->join(namer_);
}

// The graph and the identity group are shared, while the registrations, store and change log are
// copied. The lookup parts are built anew because they hold references to members, which must be
// this core's own. lazyBarred_ is not taken from `other` and starts out true.
ManagerCore::ManagerCore(const ManagerCore& other)
    : graph_(other.graph_),
      registrations_(other.registrations_),
      store_(other.store_),
      namer_(namerOf(store_)),
      identityGroup_(other.identityGroup_),
      changeLog_(other.changeLog_),
      serial_(newSerial()),
      modes_(other.modes_, lazyBarred_),
      nodeLookup_(*graph_, store_, registrations_, nodeChanges_, lazyBarred_),
      parentLists_(nodeLookup_, changeLog_, storeRanks_, lazyBarred_),
      cycleErrors_(StoreView(store_, *graph_, *identityGroup_)) {
    // updates_ comes from its default initialiser, so the thread setting has to be carried over by
    // hand.
    updates_.setThreads(other.updates_.threads());
    identityGroup_->join(namer_);
    // Nothing below can fail: the copy holds and names what it copied.
    store_.holdAll();
}

ManagerCore::~ManagerCore() {
    NodeGraph& graph = *graph_;
    // Copies of this core may keep the graph alive, so it must not go on pointing at a destroyed
    // core.
    if (graph.running == this) {
        graph.running = nullptr;
    }
    if (identityGroup_.use_count() == 1) {
        // The last manager of these nodes: they all go with the graph.
        return;
    }
    store_.releaseAll();
}

std::unique_ptr<ManagerCore> ManagerCore::afterMove(const ManagerCore& movedFrom) {
    auto fresh = std::make_unique<ManagerCore>();
    fresh->registrations_.setLogger(movedFrom.registrations_.eventLogger());
    return fresh;
}

void ManagerCore::registerObjectSource(const std::string& type,
                                       IUpdateableObjectSource& source) {
    registrations_.registerObjectSource(type, source);
    store_.typeNodes(type);
}

void ManagerCore::registerUpdateListener(const std::string& type, IUpdateListener& listener) {
    registrations_.registerUpdateListener(type, listener, *graph_);
    // Registrations replaces the listener set instead of changing it, so the stored nodes must be
    // pointed at the new one.
    registrations_.resetScheduleNodeListeners(type, store_.typeNodes(type), *graph_);
}

bool ManagerCore::unregisterUpdateListener(const std::string& type, IUpdateListener& listener) {
    if (!registrations_.unregisterUpdateListener(type, listener, *graph_)) {
        return false;
    }
    registrations_.resetScheduleNodeListeners(type, store_.typeNodes(type), *graph_);
    return true;
}

std::vector<DependencyNode*> ManagerCore::nodeInfoToVector(const std::vector<NodeInfo>& infos) {
    std::vector<DependencyNode*> nodes;
    nodes.reserve(infos.size());
    for (const NodeInfo& info : infos) {
        // Lookup may create the node. Results keep the order of `infos`, and a repeated entry
        // yields a repeated pointer.
        nodes.push_back(node(info));
    }
    return nodes;
}

OperationScope::OperationScope(ManagerCore& core) : core_(core), previous_(core.graph_->running) {
    NodeGraph& graph = *core_.graph_;
    graph.running = &core_;
    // Counts switches between cores sharing the graph: after an operation by serial 1, operations
    // by 1, 2, 2, 1 add two.
    if (graph.lastOperator != core_.serial_) {
        graph.lastOperator = core_.serial_;
        ++graph.operatorChanges;
    }
    ++graph.depth;
    ++core_.activeOperations_;
}

OperationScope::~OperationScope() {
    NodeGraph& graph = *core_.graph_;
    // Restoring the previous core, not null, lets operations nest. The depth is the graph's, so a
    // nested operation of another core sharing it also defers the release.
    graph.running = previous_;
    --core_.activeOperations_;
    if (--graph.depth == 0) {
        graph.releaseRetired();
    }
}

}  // namespace depgraph
