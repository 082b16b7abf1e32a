// The invariant checks of the fuzz target.
#include "Invariants.h"

#include "FuzzWorld.h"

#include <cstring>
#include <map>
#include <set>

namespace fuzzhost {

int compareBytes(const std::string& left, const std::string& right) {
    const std::size_t common = left.size() < right.size() ? left.size() : right.size();
    for (std::size_t i = 0; i < common; ++i) {
        const auto l = static_cast<unsigned char>(left[i]);
        const auto r = static_cast<unsigned char>(right[i]);
        if (l != r) {
            return l < r ? -1 : 1;
        }
    }
    if (left.size() == right.size()) {
        return 0;
    }
    return left.size() < right.size() ? -1 : 1;
}

bool lessByTypeThenName(const NodeInfo& left, const NodeInfo& right) {
    const int byType = compareBytes(left.type(), right.type());
    return byType != 0 ? byType < 0 : compareBytes(left.name(), right.name()) < 0;
}

bool sameNode(const NodeInfo& left, const NodeInfo& right) {
    return left.type() == right.type() && left.name() == right.name();
}

bool containsNode(const std::vector<NodeInfo>& nodes, const NodeInfo& node) {
    for (const NodeInfo& candidate : nodes) {
        if (sameNode(candidate, node)) {
            return true;
        }
    }
    return false;
}

namespace {

void requireOrdered(const std::vector<NodeInfo>& nodes, const char* query) {
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        if (!lessByTypeThenName(nodes[i - 1], nodes[i])) {
            fail(std::string(query) + ": not in strict type-then-name order at entry " +
                 std::to_string(i));
        }
    }
    for (const NodeInfo& node : nodes) {
        if (node.isImplementation()) {
            fail(std::string(query) + ": lists an implementation node");
        }
    }
}

std::vector<NodeInfo> ofType(const std::vector<NodeInfo>& nodes, const std::string& type) {
    std::vector<NodeInfo> out;
    for (const NodeInfo& node : nodes) {
        if (node.type() == type) {
            out.push_back(node);
        }
    }
    return out;
}

void requireEqual(const std::vector<NodeInfo>& left, const std::vector<NodeInfo>& right,
                  const std::string& what) {
    bool equal = left.size() == right.size();
    for (std::size_t i = 0; equal && i < left.size(); ++i) {
        equal = sameNode(left[i], right[i]);
    }
    if (!equal) {
        fail(what + ": " + std::to_string(left.size()) + " entries against " +
             std::to_string(right.size()));
    }
}

}  // namespace

// Both vectors are ordered, so one merge walk decides.
void requireSubset(const std::vector<NodeInfo>& part, const std::vector<NodeInfo>& all,
                   const char* what) {
    std::size_t at = 0;
    for (const NodeInfo& node : part) {
        while (at < all.size() && lessByTypeThenName(all[at], node)) {
            ++at;
        }
        if (at == all.size() || !sameNode(all[at], node)) {
            fail(std::string(what) + ": lists a node the larger set does not");
        }
    }
}

void checkTypeQueries(const DependencyManager& manager, const std::string& type) {
    requireEqual(manager.nodesOfType(type), ofType(manager.allNodes(), type), "nodesOfType");
    requireEqual(manager.unreferencedNodesOfType(type), ofType(manager.unreferencedNodes(), type),
                 "unreferencedNodesOfType");
}

void requireEmpty(const DependencyManager& manager, const char* what) {
    if (!manager.allNodes().empty()) {
        fail(std::string(what) + ": the manager still lists nodes");
    }
    if (!manager.unreferencedNodes().empty()) {
        fail(std::string(what) + ": the manager still lists unreferenced nodes");
    }
}

void checkQueries(DependencyManager& manager, bool idle) {
    const std::vector<NodeInfo> all = manager.allNodes();
    requireOrdered(all, "allNodes");

    const struct {
        const char* name;
        std::vector<NodeInfo> nodes;
    } flagged[] = {
        {"getInError", manager.getInError()},
        {"getBlockedByError", manager.getBlockedByError()},
        {"getSuppressed", manager.getSuppressed()},
        {"getSuppressedByDependency", manager.getSuppressedByDependency()},
    };
    for (const auto& query : flagged) {
        requireOrdered(query.nodes, query.name);
        requireSubset(query.nodes, all, query.name);
    }

    // nodesOfType for every type present, and for one nobody uses.
    std::size_t typeStart = 0;
    while (typeStart < all.size()) {
        const std::string type = all[typeStart].type();
        std::size_t typeEnd = typeStart;
        while (typeEnd < all.size() && all[typeEnd].type() == type) {
            ++typeEnd;
        }
        const std::vector<NodeInfo> expected(all.begin() + static_cast<std::ptrdiff_t>(typeStart),
                                             all.begin() + static_cast<std::ptrdiff_t>(typeEnd));
        requireEqual(manager.nodesOfType(type), expected, "nodesOfType");
        typeStart = typeEnd;
    }
    if (!manager.nodesOfType("\x01 no such type").empty()) {
        fail("nodesOfType: nodes of a type nobody used");
    }

    const std::vector<NodeInfo> unreferenced = manager.unreferencedNodes();
    const std::string type = all.empty() ? std::string() : all.back().type();
    requireEqual(manager.unreferencedNodesOfType(type), ofType(unreferenced, type),
                 "unreferencedNodesOfType");

    if (idle) {
        try {
            manager.notify(static_cast<INodeListener::Event>(3), NodeInfo("", ""));
        } catch (...) {
            fail("an unknown event is refused outside pruning: the pruning guard is stuck");
        }
    }
}

void requireSameNodes(const DependencyManager& left, const DependencyManager& right,
                      const char* what) {
    const std::string prefix(what);
    requireEqual(left.allNodes(), right.allNodes(), prefix + ": allNodes");
    requireEqual(left.getInError(), right.getInError(), prefix + ": getInError");
    requireEqual(left.getBlockedByError(), right.getBlockedByError(),
                 prefix + ": getBlockedByError");
    requireEqual(left.getSuppressed(), right.getSuppressed(), prefix + ": getSuppressed");
    requireEqual(left.getSuppressedByDependency(), right.getSuppressedByDependency(),
                 prefix + ": getSuppressedByDependency");
}

bool hasCycle(const std::vector<std::pair<Identity, std::vector<NodeInfo>>>& fetched) {
    std::map<Identity, std::set<Identity>> edges;
    for (const auto& [child, parents] : fetched) {
        std::set<Identity>& out = edges[child];
        for (const NodeInfo& parent : parents) {
            if (!parent.isImplementation()) {
                out.emplace(parent.type(), parent.name());
            }
        }
    }

    // Depth-first search with an explicit stack: 1 on the path, 2 done.
    std::map<Identity, int> state;
    for (const auto& entry : edges) {
        const Identity& start = entry.first;
        if (state[start] != 0) {
            continue;
        }
        struct Frame {
            Identity node;
            std::set<Identity>::const_iterator next;
            std::set<Identity>::const_iterator end;
        };
        std::vector<Frame> stack;
        const auto enter = [&](const Identity& node) {
            state[node] = 1;
            const auto found = edges.find(node);
            static const std::set<Identity> none;
            const std::set<Identity>& parents = found == edges.end() ? none : found->second;
            stack.push_back({node, parents.begin(), parents.end()});
        };
        enter(start);
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next == top.end) {
                state[top.node] = 2;
                stack.pop_back();
                continue;
            }
            const Identity parent = *top.next++;
            const int seen = state[parent];
            if (seen == 1) {
                return true;
            }
            if (seen == 0) {
                enter(parent);
            }
        }
    }
    return false;
}

}  // namespace fuzzhost
