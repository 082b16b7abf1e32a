// The host both contenders of the comparison run on: one object per node of a
// graph, served by name through one object source, with counters of every
// call the contenders make.
//
// Each object keeps its parent list ready as a std::vector<NodeInfo> and
// hands out a copy when asked, the way a host with a parsed build file
// would. Node names do not follow the graph's order: node t of the graph
// (indices there are a topological order) is named "n<k>" with k drawn from
// a fixed-seed shuffle, so walking names in sorted order or in creation order
// does not visit parents first by accident.
//
// The counters are the host's own account of the work done, against which
// every run is checked: how often each object was asked for its parents and
// updated, and the order of the updates.
#pragma once

#include <depgraph/depgraph.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "BenchGraph.h"

namespace bench {

class CompareHost;

// One host object.
class CompareObject final : public IUpdateable {
public:
    CompareObject(CompareHost& host, std::vector<NodeInfo> parents)
        : host_(&host), parents_(std::move(parents)) {}

    // Counts the call and stamps it with the host's sequence number; answers
    // Error when the object is set to fail, result 0 (brought up to date, but
    // nothing changed) when it is set unchanged, Updated otherwise.
    UpdateStatus update() override;
    // Counts the call; a copy of the prebuilt list.
    std::vector<NodeInfo> getParentInfos() override;

    std::uint32_t parentRequests = 0;  // getParentInfos() calls since the last reset
    std::uint32_t updates = 0;         // update() calls since the last reset
    std::uint64_t lastUpdate = 0;      // sequence number of the last update() call, 0 for none
    bool fails = false;                // update() answers Error
    bool unchanged = false;            // update() answers result 0 (unless it fails)

private:
    CompareHost* host_;
    std::vector<NodeInfo> parents_;
};

// Owns the objects of one graph and serves them by name as the source of the
// node type "node".
class CompareHost final : public IUpdateableObjectSource {
public:
    explicit CompareHost(const BenchGraph& graph);
    CompareHost(const CompareHost&) = delete;
    CompareHost& operator=(const CompareHost&) = delete;

    // The object named by node.name(), or null for a name that is not
    // "n<k>" with k in range.
    IUpdateable* getUpdateable(const NodeInfo& node) override;

    const std::string& type() const { return type_; }
    const BenchGraph& graph() const { return *graph_; }
    std::size_t nodeCount() const { return graph_->nodeCount(); }

    // Node t of the graph: its identity and its object.
    const NodeInfo& info(std::size_t t) const { return infos_[t]; }
    CompareObject& object(std::size_t t) { return objects_[nameNumber_[t]]; }
    const CompareObject& object(std::size_t t) const { return objects_[nameNumber_[t]]; }
    // The graph index of the node named `name`, or nodeCount() when no node
    // has that name.
    std::size_t indexOf(const std::string& name) const;
    // The graph index of the node named "n<k>", k < nodeCount().
    std::size_t indexOfNumber(std::size_t k) const { return indexOfNumber_[k]; }

    // Makes node t's update() answer Error (or Updated again).
    void setFailing(std::size_t t, bool fails) { object(t).fails = fails; }
    // Makes node t's update() answer result 0 (or Updated again).
    void setUnchanged(std::size_t t, bool unchanged) { object(t).unchanged = unchanged; }
    // Zeroes every object's call counters.
    void resetCounters();

    std::uint64_t nextSequence() { return ++sequence_; }

private:
    // k of a name "n<k>" with k in range, else objects_.size().
    std::size_t numberOf(const std::string& name) const;

    const BenchGraph* graph_;
    std::string type_;
    std::vector<std::uint32_t> nameNumber_;  // graph index -> k of "n<k>"
    std::vector<std::uint32_t> indexOfNumber_;  // k -> graph index
    std::vector<NodeInfo> infos_;               // by graph index
    std::vector<CompareObject> objects_;        // by name number k
    std::uint64_t sequence_ = 0;
};

}  // namespace bench
