// The core's construction, copying and registrations, and the scope that
// frames its public operations.
#include <depgraph/internal/core/ManagerCore.h>

#include <depgraph/interfaces/NullLogger.h>
#include <depgraph/internal/validater/DependencyValidaterImpl.h>

#include <algorithm>
#include <atomic>
#include <iterator>

namespace depgraph {

// How a core names nodes for the validater's group: by its store and the
// nodes it replaced.
class ManagerCore::Namer : public NodeNamer {
public:
    explicit Namer(ManagerCore& core) : core_(core) {}
    bool names(const DependencyNode& node) const override { return core_.names(node); }
    void forgetUnheld() override {
        NodeGraph& graph = *core_.graph_;
        auto& replaced = core_.replacedNamed_;
        for (auto it = replaced.begin(); it != replaced.end();) {
            const NodeId id = *it;
            if (graph[id].holds == 0) {
                it = replaced.erase(it);
                graph.unname(id);
            } else {
                ++it;
            }
        }
    }

private:
    ManagerCore& core_;
};

namespace {

// Names nodes for the validater through the group of every manager that
// shares its state, so a copy's nodes are named as well as the original's.
std::function<NodeInfo(const DependencyNode*)> namesFrom(std::shared_ptr<IdentityGroup> group) {
    return [group = std::move(group)](const DependencyNode* node) { return group->name(node); };
}

// A number of its own for every core, never reused.
std::uint64_t newSerial() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

ManagerCore::ManagerCore()
    : graph_(std::make_shared<NodeGraph>()),
      namer_(std::make_shared<Namer>(*this)),
      identityGroup_(std::make_shared<IdentityGroup>(graph_)),
      validater_(namesFrom(identityGroup_)),
      eventLogger_(nullEventLogger()),
      serial_(newSerial()) {
    identityGroup_->join(namer_);
}

ManagerCore::ManagerCore(const ManagerCore& other)
    : graph_(other.graph_),
      sources_(other.sources_),
      reporters_(other.reporters_),
      store_(other.store_),
      listeners_(other.listeners_),
      replacedNamed_(other.replacedNamed_),
      namer_(std::make_shared<Namer>(*this)),
      identityGroup_(other.identityGroup_),
      validater_(other.validater_),
      notFoundHandlers_(other.notFoundHandlers_),
      pruners_(other.pruners_),
      // Not copied: the flag says that this manager's pruners are running,
      // which is never true of a new copy.
      pruning_(false),
      eventLogger_(other.eventLogger_),
      incremental_(other.incremental_),
      changeCutoff_(other.changeCutoff_),
      serial_(newSerial()) {
    // What the next refresh must ask is the same for the copy; what it knows
    // of pending nodes is not kept (the copy has its own store).
    incrementalState_.toAsk = other.incrementalState_.toAsk;
    incrementalState_.removed = other.incrementalState_.removed;
    incrementalState_.relinked = other.incrementalState_.relinked;
    incrementalState_.askAll = other.incrementalState_.askAll;
    for (auto& [type, names] : store_) {
        const std::uint32_t id = names.type();
        if (byTypeId_.size() <= id) {
            byTypeId_.resize(id + 1, nullptr);
        }
        byTypeId_[id] = &names;
    }
    identityGroup_->join(namer_);
    // Nothing below can fail: the copy holds and names what it copied.
    NodeGraph& graph = *graph_;
    for (auto& [type, names] : store_) {
        names.forEachNode([&](NodeId id) { graph.hold(id); });
    }
    for (const NodeId id : replacedNamed_) {
        graph.name(id);
    }
}

ManagerCore::~ManagerCore() {
    NodeGraph& graph = *graph_;
    if (graph.running == this) {
        graph.running = nullptr;
    }
    if (DependencyValidaterAccess::sharedBy(validater_) == 1) {
        // The last manager of these nodes: they all go with the graph.
        return;
    }
    for (auto& [type, names] : store_) {
        names.forEachNode([&](NodeId id) { graph.release(id); });
    }
    for (const NodeId id : replacedNamed_) {
        graph.unname(id);
    }
}

std::unique_ptr<ManagerCore> ManagerCore::afterMove(const ManagerCore& movedFrom) {
    auto fresh = std::make_unique<ManagerCore>();
    fresh->eventLogger_ = movedFrom.eventLogger_;
    return fresh;
}

TypeNodes& ManagerCore::typeNodes(const std::string& type) {
    const auto found = store_.find(type);
    if (found != store_.end()) {
        return found->second;
    }
    const std::uint32_t id = graph_->typeId(type);
    if (byTypeId_.size() <= id) {
        byTypeId_.resize(id + 1, nullptr);
    }
    TypeNodes& names = store_.try_emplace(type, graph_->pool, id).first->second;
    byTypeId_[id] = &names;
    return names;
}

TypeNodes* ManagerCore::typeNodes(std::uint32_t typeId) const {
    return typeId < byTypeId_.size() ? byTypeId_[typeId] : nullptr;
}

void ManagerCore::registerObjectSource(const std::string& type,
                                       IUpdateableObjectSource& source) {
    sources_.emplace(type, &source);
    typeNodes(type);
}

void ManagerCore::registerUnreferencedPruner(const std::string& type,
                                             IPruneUnreferencedNodes& pruner) {
    pruners_.emplace(type, &pruner);
}

void ManagerCore::registerChangeReporter(const IChangeReporter& reporter) {
    reporters_.push_back(&reporter);
}

void ManagerCore::addUpdateableNotFoundErrorHandler(
    const IUpdateableNotFoundErrorHandler& handler) {
    notFoundHandlers_.push_back(&handler);
}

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

bool ManagerCore::unregisterObjectSource(const std::string& type,
                                         IUpdateableObjectSource& source) {
    // The type stays known: no operation forgets a type.
    return eraseLast(sources_, type, &source);
}

bool ManagerCore::unregisterUnreferencedPruner(const std::string& type,
                                               IPruneUnreferencedNodes& pruner) {
    return eraseLast(pruners_, type, &pruner);
}

bool ManagerCore::unregisterChangeReporter(const IChangeReporter& reporter) {
    return eraseLast(reporters_, &reporter);
}

bool ManagerCore::removeUpdateableNotFoundErrorHandler(
    const IUpdateableNotFoundErrorHandler& handler) {
    return eraseLast(notFoundHandlers_, &handler);
}

void ManagerCore::setLogger(IDependencyEventLogger* logger) {
    eventLogger_ = logger != nullptr ? logger : nullEventLogger();
}

bool ManagerCore::names(const DependencyNode& node) const {
    const TypeNodes* names = typeNodes(node.type());
    if (names != nullptr && names->find(node.name()) == node.id()) {
        return true;
    }
    return replacedNamed_.count(node.id()) != 0;
}

NodeInfo ManagerCore::infoOf(const DependencyNode& node) const {
    return names(node) ? NodeInfo(graph_->typeName(node.type()), node.name()) : NodeInfo();
}

NodeInfo ManagerCore::nodeToInfo(const DependencyNode* address) const {
    const NodeId id = graph_->pool.idOf(address);
    return id == kNoNode ? NodeInfo() : infoOf((*graph_)[id]);
}

OperationScope::OperationScope(ManagerCore& core) : core_(core), previous_(core.graph_->running) {
    NodeGraph& graph = *core_.graph_;
    graph.running = &core_;
    if (graph.lastOperator != core_.serial_) {
        graph.lastOperator = core_.serial_;
        ++graph.operatorChanges;
    }
    ++graph.depth;
    ++core_.activeOperations_;
}

OperationScope::~OperationScope() {
    NodeGraph& graph = *core_.graph_;
    graph.running = previous_;
    --core_.activeOperations_;
    if (--graph.depth == 0) {
        graph.releaseRetired();
    }
}

}  // namespace depgraph
