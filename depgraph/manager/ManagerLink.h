// ManagerLink: what a manager and its copies share with their nodes.
//
// Copies of a manager hold the same nodes, and every node's handle reaches
// its manager through this link. It names the manager running the current
// public operation, the passes of the refresh in progress, and the nodes
// that operation took out of the store: those stay alive until the
// outermost operation returns, so no address handed out during it (on a
// pass's stack, in the validater, in a vector being built) dangles.
//
// Internal to the library.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class DependencyNode;

namespace depgraph {

class ManagerCore;

struct ManagerLink {
    ManagerCore* running = nullptr;  // innermost operation's manager, or null
    int depth = 0;                   // public operations in progress
    bool refreshing = false;         // a refresh is in progress
    std::uint64_t expansionPass = 0; // 0 when no such pass is in progress
    std::uint64_t pendingPass = 0;
    std::uint64_t updatePass = 0;
    std::vector<std::shared_ptr<DependencyNode>> retired;
};

// Sets a pass id of the link for the lifetime of the scope: a fresh one
// when none is running, else the one already running is kept.
class PassScope {
public:
    explicit PassScope(std::uint64_t& slot);
    ~PassScope();
    PassScope(const PassScope&) = delete;
    PassScope& operator=(const PassScope&) = delete;

    std::uint64_t id() const { return slot_; }

private:
    std::uint64_t& slot_;
    bool owner_;
};

}  // namespace depgraph
