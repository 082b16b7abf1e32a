// The contenders of the comparison behind one face: the library's
// DependencyManager, baseline-hash (a full refresh every time) and the
// hand-written incremental host, all fed by the same CompareHost.
#pragma once

#include <depgraph/depgraph.h>

#include <memory>
#include <vector>

#include "compare/CompareHost.h"

namespace bench {

enum class ContenderKind { Depgraph, BaselineHash, HandIncremental };

const char* contenderName(ContenderKind kind);

// One contender holding one graph.
class Contender {
public:
    virtual ~Contender() = default;

    // The host reports the node modified (ModifyNode): it is found or
    // created and becomes pending.
    virtual void report(const NodeInfo& node) = 0;
    // One refresh and update of everything pending.
    virtual void refreshAndUpdate() = 0;

    // What the contender itself says after the last update.
    virtual std::size_t nodeCount() const = 0;
    virtual std::vector<NodeInfo> pending() const = 0;
    virtual std::vector<NodeInfo> inError() const = 0;
    virtual std::vector<NodeInfo> blockedByError() const = 0;
};

// The library's refresh modes, set on a Depgraph contender before its first
// refresh. baseline-hash has neither; the hand-written incremental host is
// always incremental and follows `cutoff`.
struct RefreshModes {
    bool incremental = false;
    bool cutoff = false;
};

// A contender of `kind` with `host` registered as the source of its type.
std::unique_ptr<Contender> makeContender(ContenderKind kind, CompareHost& host,
                                         RefreshModes modes = RefreshModes());

}  // namespace bench
