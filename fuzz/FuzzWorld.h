// World: everything one fuzz input runs against: up to three managers, the
// clients they may call, the string pool node names come from, and the
// bookkeeping that tells an expected exception from a fault of the library.
//
// Member order matters: the clients (the arena) are declared before the
// managers, so every manager is destroyed while the clients it can call are
// still alive.
#pragma once

#include <depgraph/depgraph.h>

#include "FuzzInput.h"
#include "ScriptedClients.h"

#include <array>
#include <cstdio>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fuzzhost {

// Reports a broken invariant on stderr and aborts.
[[noreturn]] void fail(const std::string& what);

// With DEPGRAPH_FUZZ_TRACE set in the environment, the target describes on
// stderr every operation it decodes and every exception a host receives.
bool tracing();
// What an exception is, for the trace.
std::string describe(const std::exception_ptr& error);

inline constexpr std::size_t kSlots = 3;
inline constexpr std::size_t kMaxStrings = 32;
inline constexpr std::size_t kMaxClientsPerKind = 16;
inline constexpr std::size_t kMaxObjects = 1024;
inline constexpr int kMaxDepth = 3;                  // manager operations on the stack
inline constexpr std::uint32_t kCallbackBudget = 1000;  // callbacks with actions, per operation
inline constexpr std::uint32_t kInputCallbackBudget = 10000;  // and per input

class World {
public:
    World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    ~World();

    // --- The string pool and node references.
    const std::string& string(std::uint8_t index) const;
    void addString(std::string text);
    // Two bytes: type, flags (primary, not primary, implementation) and name.
    NodeInfo readNode(FuzzInput& in) const;
    std::vector<NodeInfo> readNodes(FuzzInput& in, std::size_t max) const;
    // A type from the pool, or now and then one nothing ever named.
    std::string readType(FuzzInput& in) const;

    // --- Objects. Every object ever made lives until the world ends.
    ScriptedObject* currentObject(const Identity& identity) const;
    // Makes a new object for `identity` and makes it the current one; null
    // once the arena is full.
    ScriptedObject* newObject(const Identity& identity);
    bool isObject(const IUpdateable* object) const { return objectSet_.count(object) != 0; }

    // --- Clients: a new one read from the input, or (low bit of the
    // selector byte set) one made before. Kept in reserved vectors, so their
    // addresses grow with their index and listener order is reproducible.
    ScriptedSource& source(FuzzInput& in);
    ScriptedPruner& pruner(FuzzInput& in);
    ScriptedReporter& reporter(FuzzInput& in);
    ScriptedHandler& handler(FuzzInput& in);
    ScriptedListener& listener(FuzzInput& in);
    ScriptedLogger& logger(FuzzInput& in);

    // --- Undoing registrations. A target names the kind of registration
    // (0 source, 1 pruner, 2 reporter, 3 handler, 4 listener; modulo 5), the
    // type where it takes one, and the client, if the world has one.
    struct UndoTarget {
        std::uint8_t kind = 0;
        std::string type;
        void* client = nullptr;
        bool fresh = false;  // the client was made for this target just now
    };
    // Reads the kind byte, a type and a client selector (a new client reads
    // its settings, as for a registration).
    UndoTarget readUndoTarget(FuzzInput& in);
    // For a client's action: the kind from code bits 0 to 2, the client
    // made before from bits 3 to 6 (none when the world has none), the type
    // of `node`.
    UndoTarget undoTarget(std::uint8_t code, const NodeInfo& node);
    // The undo call of the target's kind; false without a client.
    bool undo(DependencyManager& manager, const UndoTarget& target);

    // --- Managers.
    DependencyManager* slot(std::size_t index) { return slots_[index % kSlots].get(); }
    // The manager in `index`, made first when the slot is empty.
    DependencyManager& ensure(std::size_t index);
    std::unique_ptr<DependencyManager>& slotPtr(std::size_t index) { return slots_[index % kSlots]; }
    // Runs `operation` as one top-level operation: returns true when it
    // threw, after checking that what it threw was expected.
    template <typename Operation>
    bool topLevel(Operation&& operation);
    // Checks every live manager (and those parked during the operation).
    void checkAll();

    // A refresh with every client fault off, on a copy of the manager
    // (kind bit 1 clear) or on the manager itself, with a handler that
    // accepts nodes without objects: it must succeed, or fail with a cycle
    // exactly when the parent lists it fetched form one. Kind bit 0 picks
    // refreshDependenciesAndUpdateNodes() over refreshDependencies(). With
    // incremental refresh on, the lists fetched are not the whole graph, so
    // a cycle among them must be reported, and then a copy with every stored
    // node reported (which asks them all) is refreshed and judged in full.
    void probe(std::size_t index, std::uint8_t kind);

    // --- Used by the clients.
    // False while benign or once the operation's or the input's callback
    // budget is spent: then no action fires, reporters report nothing,
    // pruners prune nothing. (A pruner that keeps claiming removals repeats
    // the expansion until then; the input's budget keeps an input of many
    // such refreshes within seconds under the sanitizers.)
    bool actionsAllowed();
    void perform(const Action& action, const CallContext& context);
    // notify() from a client, nested inside a manager operation.
    void nestedNotify(std::uint8_t slot, std::uint8_t event, const NodeInfo& node, bool swallow);
    void recordParents(const Identity& child, const std::vector<NodeInfo>& parents);
    bool benign() const { return benign_; }
    // Whether a client of the operation in progress suppressed or released
    // a node, or moved or assigned a manager.
    bool suppressionTouched() const { return suppressionTouched_; }
    bool reshaped() const { return reshaped_; }
    std::uint32_t nextFaultId() { return ++faultIds_; }

private:
    template <typename Body>
    void nested(std::uint8_t slot, bool swallow, Body&& body);
    // One refresh of a probe, with the parent lists it fetches recorded and
    // judged; `everyNodeAsked` when they are the whole graph.
    void probeRefresh(DependencyManager& target, std::uint8_t kind, bool everyNodeAsked);
    [[noreturn]] void raise(std::exception_ptr error);
    // Aborts unless `error` is one a client threw during this operation or
    // one the library documents; marks a client's exception as caught.
    void expectKnown(const std::exception_ptr& error);
    // Aborts when a client's exception of this operation was never caught
    // by host code: the library must have swallowed it.
    void expectNoneSwallowed() const;
    void beginOperation();

    template <typename Client>
    Client& pick(std::vector<Client>& clients, FuzzInput& in);

    // The arena.
    std::vector<std::string> strings_;
    std::vector<std::unique_ptr<ScriptedObject>> objects_;
    std::map<Identity, ScriptedObject*> current_;
    std::set<const IUpdateable*> objectSet_;
    std::vector<ScriptedSource> sources_;
    std::vector<ScriptedPruner> pruners_;
    std::vector<ScriptedReporter> reporters_;
    std::vector<ScriptedHandler> handlers_;
    std::vector<ScriptedListener> listeners_;
    std::vector<ScriptedLogger> loggers_;
    AcceptingHandler acceptor_;

    // Bookkeeping of the operation in progress.
    struct Thrown {
        std::exception_ptr error;
        bool caught;
    };
    std::vector<Thrown> thrown_;  // what clients threw in this operation
    bool nokCalled_ = false;
    bool suppressionTouched_ = false;         // a client suppressed or released a node
    bool reshaped_ = false;                   // a client moved or assigned a manager
    bool benign_ = false;
    bool recording_ = false;
    int depth_ = 0;
    std::uint32_t callbacks_ = 0;       // in this operation
    std::uint32_t inputCallbacks_ = 0;  // in this input
    std::uint32_t faultIds_ = 0;
    std::vector<std::pair<Identity, std::vector<NodeInfo>>> fetched_;  // during a probe

    // The managers, after the arena.
    std::array<std::unique_ptr<DependencyManager>, kSlots> slots_;
    std::vector<std::unique_ptr<DependencyManager>> parked_;

    friend class DepthScope;
};

// Counts a manager operation on the stack for the scope.
class DepthScope {
public:
    explicit DepthScope(World& world) : world_(world) { ++world_.depth_; }
    ~DepthScope() { --world_.depth_; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;

private:
    World& world_;
};

template <typename Operation>
bool World::topLevel(Operation&& operation) {
    beginOperation();
    bool threw = false;
    {
        const DepthScope scope(*this);
        try {
            operation();
        } catch (...) {
            if (tracing()) {
                std::fprintf(stderr, "    threw %s\n", describe(std::current_exception()).c_str());
            }
            expectKnown(std::current_exception());
            threw = true;
        }
    }
    expectNoneSwallowed();
    thrown_.clear();
    checkAll();
    parked_.clear();
    return threw;
}

}  // namespace fuzzhost
