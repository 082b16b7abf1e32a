// The adapters from the contender face to DependencyManager, BaselineHash
// and HandIncremental.
#include "compare/Contender.h"

#include "compare/BaselineHash.h"
#include "compare/HandIncremental.h"

namespace bench {

namespace {

// Puts three graph engines behind one interface so that the same calls can drive any of them.
// makeContender picks the adapter, whose constructor registers the host under host.type() before a
// caller can report a node. After that, report passes changes to the engine and refreshAndUpdate
// processes them. The adapters keep no state besides the engine they own, so counts and node lists
// are asked of it on each call.
class DepgraphContender final : public Contender {
public:
    DepgraphContender(CompareHost& host, RefreshModes modes) {
        manager_.registerObjectSource(host.type(), host);
        // Both modes are set during construction, which puts them ahead of the first refresh, as
        // RefreshModes requires.
        manager_.setIncrementalRefresh(modes.incremental);
        manager_.setChangeCutoff(modes.cutoff);
    }

    void report(const NodeInfo& node) override {
        manager_.notify(INodeListener::ModifyNode, node);
    }
    void refreshAndUpdate() override { manager_.refreshDependenciesAndUpdateNodes(); }

    std::size_t nodeCount() const override { return manager_.allNodes().size(); }
    std::vector<NodeInfo> pending() const override { return manager_.getPending(); }
    std::vector<NodeInfo> inError() const override { return manager_.getInError(); }
    std::vector<NodeInfo> blockedByError() const override {
        return manager_.getBlockedByError();
    }

private:
    DependencyManager manager_;
};

class BaselineContender final : public Contender {
public:
    // Takes no RefreshModes, since this engine has neither switch.
    explicit BaselineContender(CompareHost& host) {
        baseline_.registerObjectSource(host.type(), host);
    }

    void report(const NodeInfo& node) override { baseline_.notifyModified(node); }
    void refreshAndUpdate() override { baseline_.refreshAndUpdate(); }

    std::size_t nodeCount() const override { return baseline_.nodeCount(); }
    std::vector<NodeInfo> pending() const override { return baseline_.pending(); }
    std::vector<NodeInfo> inError() const override { return baseline_.inError(); }
    std::vector<NodeInfo> blockedByError() const override { return baseline_.blockedByError(); }

private:
    BaselineHash baseline_;
};

class HandIncrementalContender final : public Contender {
public:
    // Only modes.cutoff is passed on, so {true, false} and {false, false} build the same
    // contender.
    HandIncrementalContender(CompareHost& host, RefreshModes modes) : hand_(modes.cutoff) {
        hand_.registerObjectSource(host.type(), host);
    }

    void report(const NodeInfo& node) override { hand_.notifyModified(node); }
    void refreshAndUpdate() override { hand_.refreshAndUpdate(); }

    std::size_t nodeCount() const override { return hand_.nodeCount(); }
    std::vector<NodeInfo> pending() const override { return hand_.pending(); }
    std::vector<NodeInfo> inError() const override { return hand_.inError(); }
    std::vector<NodeInfo> blockedByError() const override { return hand_.blockedByError(); }

private:
    HandIncremental hand_;
};

}  // namespace

// Returns string literals, which stay valid for the whole run and must not be freed.
const char* contenderName(ContenderKind kind) {
    switch (kind) {
        case ContenderKind::Depgraph:
            return "depgraph";
        case ContenderKind::BaselineHash:
            return "baseline-hash";
        case ContenderKind::HandIncremental:
            return "hand-written incremental";
    }
    // Reached only when kind holds a value outside the three enumerators.
    return "?";
}

// The caller owns the result, while the host stays the caller's own and is passed on by reference.
std::unique_ptr<Contender> makeContender(ContenderKind kind, CompareHost& host,
                                         RefreshModes modes) {
    switch (kind) {
        case ContenderKind::Depgraph:
            // The switch leaves out a default, so compilers can warn when a new enumerator has no
            // case here.
            return std::make_unique<DepgraphContender>(host, modes);
        case ContenderKind::BaselineHash:
            return std::make_unique<BaselineContender>(host);
        case ContenderKind::HandIncremental:
            return std::make_unique<HandIncrementalContender>(host, modes);
    }
    // A kind outside the enumerators gives null rather than an exception.
    return nullptr;
}

}  // namespace bench
