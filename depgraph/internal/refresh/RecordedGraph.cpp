// The graph as the entry order records it: the cycle check, the unreferenced
// nodes and the dump record.
//
// Each walks the entry order once, in number order, and each recorded edge at
// most once, on explicit stacks; a node is named only for the lines that
// list it.
#include <depgraph/internal/core/ManagerCore.h>

#include <depgraph/Errors.h>
#include <depgraph/internal/validater/DependencyValidaterImpl.h>
#include <depgraph/internal/validater/GraphDumpRecord.h>

#include <cstdint>
#include <sstream>
#include <utility>

namespace depgraph {

namespace {

enum class Mark : std::uint8_t { Unvisited, OnPath, Finished };

// The search from each numbered node in turn, along the recorded edges in
// list order. Stops at the first edge into a node on the path and returns
// true; the path's slots then stay marked OnPath, and `cycle` receives the
// slots from that node to the top of the path, the cycle in path order.
bool searchForCycle(const EntryOrder& entries, std::vector<Mark>& marks,
                    std::vector<std::size_t>& cycle) {
    const std::size_t slots = entries.size();
    marks.assign(slots, Mark::Unvisited);
    struct Frame {
        std::size_t slot;
        EntryOrder::Cursor next;
    };
    std::vector<Frame> path;
    for (std::size_t root = 0; root < slots; ++root) {
        const NodeId start = entries.at(root);
        if (marks[root] != Mark::Unvisited || start == kNoNode) {
            continue;
        }
        marks[root] = Mark::OnPath;
        path.push_back({root, entries.edges(start)});
        while (!path.empty()) {
            Frame& frame = path.back();
            std::size_t target = 0;
            if (!entries.advance(frame.next, target)) {
                marks[frame.slot] = Mark::Finished;
                path.pop_back();
                continue;
            }
            switch (marks[target]) {
                case Mark::Unvisited: {
                    const NodeId parent = entries.at(target);
                    if (parent == kNoNode) {
                        marks[target] = Mark::Finished;  // a hole: no edges
                        break;
                    }
                    marks[target] = Mark::OnPath;
                    path.push_back({target, entries.edges(parent)});  // `frame` is not used after this
                    break;
                }
                case Mark::OnPath: {
                    std::size_t from = path.size();
                    while (path[from - 1].slot != target) {
                        --from;
                    }
                    for (std::size_t i = from - 1; i < path.size(); ++i) {
                        cycle.push_back(path[i].slot);
                    }
                    return true;
                }
                case Mark::Finished:
                    break;
            }
        }
    }
    return false;
}

}  // namespace

NodeInfo ManagerCore::entryName(NodeId id) const { return identityGroup_->name(id); }

void ManagerCore::checkRecordedGraph() const {
    const EntryOrder& entries = graph_->entries;
    std::vector<Mark> marks;
    std::vector<std::size_t> cycle;
    std::string what = "Dag has cycles";
    bool found = false;
    try {
        found = searchForCycle(entries, marks, cycle);
    } catch (const std::exception& error) {
        // The search itself failed (lack of memory): once more, with that
        // failure's message in place of the header's first line.
        what = error.what();
        cycle.clear();
        if (!searchForCycle(entries, marks, cycle)) {
            throw CycleCheckError(what);
        }
        found = true;
    }
    if (!found) {
        return;
    }
    std::ostringstream message;
    message << what << "\nThe following nodes form a dependency cycle:\n";
    std::vector<NodeInfo> listed;
    // Where each slot of the path is listed, for the cycle's names: each
    // node is named once.
    std::vector<std::size_t> listedAt(marks.size());
    for (std::size_t slot = 0; slot < marks.size(); ++slot) {
        if (marks[slot] == Mark::OnPath) {
            listedAt[slot] = listed.size();
            listed.push_back(entryName(entries.at(slot)));
            message << listed.back() << "\n";
        }
    }
    std::vector<NodeInfo> cycleNodes;
    cycleNodes.reserve(cycle.size());
    for (const std::size_t slot : cycle) {
        cycleNodes.push_back(listed[listedAt[slot]]);
    }
    throw CycleError(message.str(), std::move(cycleNodes), std::move(listed));
}

std::vector<NodeId> ManagerCore::unreferencedEntries() const {
    const NodeGraph& graph = *graph_;
    const EntryOrder& entries = graph.entries;
    if (graph.dumpFile.status() == StringFromEnvironment::Status::Present) {
        writeDumpRecord(graph.dumpFile.value(), "In DependencyValidater::unreferencedNodes",
                        [&](std::ostream& out) {
                            for (std::size_t slot = 0; slot < entries.size(); ++slot) {
                                const NodeId id = entries.at(slot);
                                if (id == kNoNode) {
                                    continue;
                                }
                                out << "\n" << entryName(id) << ":";
                                entries.forEachEdge(id, [&](std::size_t slot) {
                                    out << " " << entryName(entries.firstAt(slot));
                                });
                            }
                        });
    }
    std::vector<bool> referenced(entries.size(), false);
    for (std::size_t slot = 0; slot < entries.size(); ++slot) {
        const NodeId id = entries.at(slot);
        if (id != kNoNode) {
            entries.forEachEdge(id, [&](std::size_t slot) { referenced[slot] = true; });
        }
    }
    std::vector<NodeId> unreferenced;
    for (std::size_t slot = 0; slot < entries.size(); ++slot) {
        const NodeId id = entries.at(slot);
        if (id != kNoNode && !referenced[slot]) {
            unreferenced.push_back(id);
        }
    }
    return unreferenced;
}

}  // namespace depgraph
