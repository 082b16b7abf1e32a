#include <depgraph/validater/DependencyValidater.h>

#include <depgraph/internal/validater/DependencyValidaterImpl.h>

#include <utility>

// Every handle holds an Impl at all times: a move leaves the source a fresh
// one with the same naming function, so a moved-from validater is a new,
// empty validater rather than an empty pointer.

DependencyValidater::DependencyValidater(std::function<NodeInfo(const DependencyNode*)> nodeToInfo)
    : impl_(std::make_shared<Impl>(std::move(nodeToInfo))) {}

DependencyValidater::DependencyValidater(const DependencyValidater& other) = default;

DependencyValidater& DependencyValidater::operator=(const DependencyValidater& other) = default;

DependencyValidater::DependencyValidater(DependencyValidater&& other)
    : impl_(std::make_shared<Impl>(other.impl_->nodeToInfo)) {
    impl_.swap(other.impl_);
}

DependencyValidater& DependencyValidater::operator=(DependencyValidater&& other) {
    if (this != &other) {
        // Built first, so that a failure leaves both handles as they were.
        auto fresh = std::make_shared<Impl>(other.impl_->nodeToInfo);
        impl_ = std::move(other.impl_);
        other.impl_ = std::move(fresh);
    }
    return *this;
}

DependencyValidater::~DependencyValidater() = default;

void DependencyValidater::addDependencies(const DependencyNode* child,
                                          const std::vector<DependencyNode*>& parents) {
    impl_->addDependencies(child, parents);
}

void DependencyValidater::validate() { impl_->validate(); }

std::vector<const DependencyNode*> DependencyValidater::unreferencedNodes() const {
    return impl_->unreferencedNodes();
}

void DependencyValidater::reset() { impl_->reset(); }
