// The adapters from the contender face to DependencyManager and BaselineHash.
#include "compare/Contender.h"

#include "compare/BaselineHash.h"

namespace bench {

namespace {

// Each adapter owns its graph manager by value and forwards every call to it, so the comparison
// drives both through one interface. Construction registers the host under the type it reports
// itself, before any node can be reported. Reporting and updating are separate steps, and the
// result queries are passed straight through, with nothing cached in the adapter.
class DepgraphContender final : public Contender {
public:
    explicit DepgraphContender(CompareHost& host) {
        manager_.registerObjectSource(host.type(), host);
    }

    void report(const NodeInfo& node) override {
        manager_.notify(INodeListener::ModifyNode, node);
    }
    void refreshAndUpdate() override { manager_.refreshDependenciesAndUpdateNodes(); }

    std::size_t nodeCount() const override { return manager_.allNodes().size(); }
    std::vector<NodeInfo> inError() const override { return manager_.getInError(); }
    std::vector<NodeInfo> blockedByError() const override {
        return manager_.getBlockedByError();
    }

private:
    DependencyManager manager_;
};

class BaselineContender final : public Contender {
public:
    explicit BaselineContender(CompareHost& host) {
        baseline_.registerObjectSource(host.type(), host);
    }

    void report(const NodeInfo& node) override { baseline_.notifyModified(node); }
    void refreshAndUpdate() override { baseline_.refreshAndUpdate(); }

    std::size_t nodeCount() const override { return baseline_.nodeCount(); }
    std::vector<NodeInfo> inError() const override { return baseline_.inError(); }
    std::vector<NodeInfo> blockedByError() const override { return baseline_.blockedByError(); }

private:
    BaselineHash baseline_;
};

}  // namespace

const char* contenderName(ContenderKind kind) {
    return kind == ContenderKind::Depgraph ? "depgraph" : "baseline-hash";
}

// Every kind other than Depgraph gets the baseline, and contenderName() falls back the same way,
// so label and object agree. A third enumerator would silently run as baseline-hash until both
// functions handle it.
std::unique_ptr<Contender> makeContender(ContenderKind kind, CompareHost& host) {
    if (kind == ContenderKind::Depgraph) {
        return std::make_unique<DepgraphContender>(host);
    }
    return std::make_unique<BaselineContender>(host);
}

}  // namespace bench
