// The core's construction, copying and registrations, and the scopes that
// frame its public operations.
#include <depgraph/manager/ManagerCore.h>

#include <depgraph/interfaces/NullLogger.h>

#include <algorithm>

namespace depgraph {

namespace {

// Names nodes for the validater through the group of every manager that
// shares its state, so a copy's nodes are named as well as the original's.
std::function<NodeInfo(const DependencyNode*)> namesFrom(std::shared_ptr<IdentityGroup> group) {
    // The closure shares ownership of the group, so nodes can still be named through it after the
    // manager that created the group is gone.
    return [group = std::move(group)](const DependencyNode* node) { return group->name(node); };
}

std::shared_ptr<IdentityGroup> groupOf(const std::shared_ptr<IdentityMap>& map) {
    auto group = std::make_shared<IdentityGroup>();
    group->join(map);
    return group;
}

}  // namespace

// The initializers rely on the declaration order in the class: the map must exist before the group
// that joins it, and the group before the validater that names through it.
ManagerCore::ManagerCore()
    : identities_(std::make_shared<IdentityMap>()),
      identityGroup_(groupOf(identities_)),
      validater_(namesFrom(identityGroup_)),
      eventLogger_(nullEventLogger()),
      link_(std::make_shared<ManagerLink>()) {}

ManagerCore::ManagerCore(const ManagerCore& other)
    : sources_(other.sources_),
      reporters_(other.reporters_),
      store_(other.store_),
      listeners_(other.listeners_),
      identities_(std::make_shared<IdentityMap>(*other.identities_)),
      identityGroup_(other.identityGroup_),
      validater_(other.validater_),
      notFoundHandlers_(other.notFoundHandlers_),
      pruners_(other.pruners_),
      // Not copied: the flag says that this manager's pruners are running,
      // which is never true of a new copy.
      pruning_(false),
      eventLogger_(other.eventLogger_),
      link_(other.link_) {
    // The copy's map is separate from the original's and joins the shared group last, so for a
    // node held by both, the original's map is asked first while it lives.
    identityGroup_->join(identities_);
}

ManagerCore::~ManagerCore() {
    // Copies and node handles can keep the link alive after this core, so it must not be left
    // pointing here.
    if (link_->running == this) {
        link_->running = nullptr;
    }
}

std::unique_ptr<ManagerCore> ManagerCore::afterMove(const ManagerCore& movedFrom) {
    // The fresh core makes its own link, identity group and validater state, so it shares none of
    // them with the core that moved away.
    auto fresh = std::make_unique<ManagerCore>();
    fresh->eventLogger_ = movedFrom.eventLogger_;
    return fresh;
}

void ManagerCore::registerObjectSource(const std::string& type,
                                       IUpdateableObjectSource& source) {
    sources_.emplace(type, &source);
    store_.try_emplace(type);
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

void ManagerCore::setLogger(IDependencyEventLogger* logger) {
    eventLogger_ = logger != nullptr ? logger : nullEventLogger();
}

NodeInfo ManagerCore::nodeToInfo(const DependencyNode* node) const {
    return infoOf(*identities_, node);
}

void ManagerCore::retire(NodePtr node) {
    // Outside an operation nothing can hold the node's address any more.
    if (node && link_->depth > 0) {
        link_->retired.push_back(std::move(node));
    }
}

OperationScope::OperationScope(ManagerCore& core) : core_(core), previous_(core.link_->running) {
    ManagerLink& link = *core_.link_;
    link.running = &core_;
    ++link.depth;
    ++core_.activeOperations_;
}

OperationScope::~OperationScope() {
    ManagerLink& link = *core_.link_;
    // Scopes nest, within one manager or across copies: with A running, a call into its copy B
    // takes depth from 1 to 2; leaving B restores A as running and depth to 1, so nothing is
    // released yet.
    link.running = previous_;
    --core_.activeOperations_;
    if (--link.depth == 0) {
        // Swapping first leaves the link's list empty before the nodes are let go at the end of
        // this block.
        std::vector<NodePtr> released;
        released.swap(link.retired);
    }
}

StoreWalk::StoreWalk(ManagerCore& core, NameMap& names) : core_(core), names_(names) {
    core_.walks_.push_back(this);
}

StoreWalk::~StoreWalk() {
    auto& walks = core_.walks_;
    walks.erase(std::find(walks.begin(), walks.end(), this));
}

DependencyNode* StoreWalk::next() {
    if (!started_) {
        current_ = names_.begin();
        started_ = true;
    } else if (!advanced_) {
        ++current_;
    }
    advanced_ = false;
    return current_ == names_.end() ? nullptr : current_->second.get();
}

void StoreWalk::beforeErase(const NameMap* names, NameMap::iterator entry) {
    if (names == &names_ && started_ && current_ == entry) {
        // With nodes a, b, c and the walk at b, erasing b moves current_ to c and sets advanced_,
        // so next() returns c instead of stepping over it.
        ++current_;
        advanced_ = true;
    }
}

}  // namespace depgraph
