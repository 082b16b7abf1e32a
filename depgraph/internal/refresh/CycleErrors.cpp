// The messages and errors of a cycle found by a refresh.
#include <depgraph/Errors.h>
#include <depgraph/internal/refresh/CycleErrors.h>

#include <sstream>
#include <stdexcept>
#include <utility>

namespace depgraph {

std::string CycleErrors::makeCyclicErrorMessage(const std::vector<NodeInfo>& parents,
                                                const DependencyNode& child,
                                                const std::exception& error) const {
    std::string message = error.what();
    message += "Cyclic error found while adding parents: ";
    for (const NodeInfo& parent : parents) {
        message += parent.name();
        message += ", ";
    }
    message += "to child ";
    message += infoOf(child).name();
    return message;
}

void CycleErrors::throwCyclic(const std::vector<NodeInfo>& parents, const DependencyNode& child,
                              const std::exception& error) const {
    std::string message = makeCyclicErrorMessage(parents, child, error);
    if (const auto* cycle = dynamic_cast<const CycleError*>(&error)) {
        throw CycleError(message, cycle->cycle(), cycle->listed());
    }
    throw std::runtime_error(message);
}

void CycleErrors::throwCycle(NodeId repeated, const std::vector<NodeId>& path) const {
    const NodeGraph& graph = view_.graph();
    std::ostringstream message;
    message << "Dag has cycles\nThe following nodes form a dependency cycle:\n";
    auto from = path.begin();
    while (from != path.end() && *from != repeated) {
        ++from;
    }
    std::vector<NodeInfo> listed;
    if (from == path.end()) {
        // Not reached through the path (no caller does that): named first.
        listed.push_back(infoOf(graph[repeated]));
        message << listed.back() << '\n';
        from = path.begin();
    }
    for (; from != path.end(); ++from) {
        listed.push_back(infoOf(graph[*from]));
        message << listed.back() << '\n';
    }
    // Each node of the path is a child of the one before: the cycle in
    // parent order runs the other way.
    std::vector<NodeInfo> cycle(listed.rbegin(), listed.rend());
    throw CycleError(message.str(), std::move(cycle), std::move(listed));
}

}  // namespace depgraph
