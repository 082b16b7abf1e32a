// The host of the parallel cases on the library's side: one object per node
// of a graph, served by name through one object source, whose update() is
// the cases' busy update (BusyWork.h).
//
// Names are those of the comparison's host (CompareHost, which it keeps for
// them): node t of the graph is "n<k>" with k from a fixed-seed shuffle, so
// that no walk in name or creation order meets parents first by accident.
// update() may run on any thread: it touches nothing but the pass's record,
// whose slots are atomic, and its own constant fields.
#pragma once

#include <depgraph/depgraph.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "BenchGraph.h"
#include "compare/CompareHost.h"
#include "compare/PassRecord.h"

namespace bench {

class BusyHost;

// One host object: node t of the graph.
class BusyObject final : public IUpdateable {
public:
    BusyObject(BusyHost& host, std::size_t t, std::vector<NodeInfo> parents)
        : host_(&host), t_(t), parents_(std::move(parents)) {}

    // The busy update of node t; answers Updated with an empty message.
    UpdateStatus update() override;
    // A copy of the prebuilt list.
    std::vector<NodeInfo> getParentInfos() override { return parents_; }

private:
    BusyHost* host_;
    std::size_t t_;
    std::vector<NodeInfo> parents_;
};

// Owns the objects of one graph and serves them by name as the source of the
// node type "node"; their updates write into `record`.
class BusyHost final : public IUpdateableObjectSource {
public:
    BusyHost(const BenchGraph& graph, PassRecord& record);
    BusyHost(const BusyHost&) = delete;
    BusyHost& operator=(const BusyHost&) = delete;

    IUpdateable* getUpdateable(const NodeInfo& node) override;

    const std::string& type() const { return names_.type(); }
    std::size_t nodeCount() const { return objects_.size(); }
    const NodeInfo& info(std::size_t t) const { return names_.info(t); }
    PassRecord& record() { return *record_; }

    // How long each update keeps its core busy; zero for an empty update.
    // Not while a pass runs.
    void setWork(std::chrono::nanoseconds work) { work_ = work; }
    std::chrono::nanoseconds work() const { return work_; }

private:
    CompareHost names_;
    PassRecord* record_;
    std::vector<BusyObject> objects_;  // by graph index
    std::chrono::nanoseconds work_{0};
};

}  // namespace bench
