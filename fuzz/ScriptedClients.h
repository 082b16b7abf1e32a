// Scripted host clients for the fuzz target: objects, sources, reporters,
// listeners, pruners, not-found handlers and event loggers whose answers,
// throws and calls back into the managers all come from the fuzz input.
//
// Every client carries a Script: a few actions, each fired on a given call
// of the client (or on every n-th call), that throw one of four exception
// types or call into one of the managers. While the world is benign (see
// World) no action fires and every client answers plainly.
#pragma once

#include <depgraph/depgraph.h>

#include "FuzzInput.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fuzzhost {

class World;

using Identity = std::pair<std::string, std::string>;  // (type, name)

// Thrown by scripted clients; deliberately not derived from std::exception.
struct FuzzFault {
    std::uint32_t id;
};

// What a client is called about, for actions aimed at it: the node (or the
// object's own node) and its parents; either may be absent.
struct CallContext {
    const Identity* node = nullptr;
    const std::vector<NodeInfo>* parents = nullptr;
};

// One scripted step of a client.
struct Action {
    enum Kind : std::uint8_t {
        ThrowFault,     // a FuzzFault
        ThrowRuntime,   // std::runtime_error
        ThrowLogic,     // std::logic_error
        ThrowBadAlloc,  // std::bad_alloc
        Notify,         // notify(code % 4, node) on manager `slot`
        Suppress,       // suppress (code odd) or unsuppress `node` on `slot`
        Query,          // every query of `slot`, the why-queries and writeDot too, checked
        Refresh,        // one of the four refresh forms (code % 4) of `slot`
        CopyTemp,       // a copy of `slot`, compared and destroyed at once
        CallNok,        // UpdateStatus::NOK with a result of (int8_t)code
        MoveAway,       // `slot` moved into a manager parked until the operation ends
        AssignCopy,     // slot = copy of slot code % 3
        AssignMove,     // slot = move of slot code % 3
        SetModes,       // incremental refresh (code bit 0) and change cutoff (bit 1) of `slot`
        Undo,           // an undo call on `slot` (World::undoTarget reads code and node)
        KindCount
    };

    std::uint8_t trigger = 0;  // < 128: that call only; else every (trigger - 127)-th call
    Kind kind = ThrowFault;
    bool swallow = false;      // nested calls: catch (and check) what they throw
    std::uint8_t slot = 0;
    // Per kind (event, suppress or release, refresh form, ...); bit 7 aims
    // the action at the node the client is called about, bit 6 (else) at
    // one of that node's parents, picked by bits 2 to 5.
    std::uint8_t code = 0;
    NodeInfo node;

    bool firesOn(std::uint32_t call) const {
        return trigger < 128 ? call == trigger : call % (trigger - 127u) == 0;
    }
};

// Calls of scripted clients since the process started, counted by every
// client on entry: the queries must not change it.
std::uint64_t clientCalls();

class Script {
public:
    // Reads a count (0 to 3) and that many actions of six bytes each.
    void read(FuzzInput& in, const World& world);
    // Counts one call and performs the actions it fires.
    void run(World& world, const CallContext& context = {});

private:
    std::vector<Action> actions_;
    std::uint32_t calls_ = 0;
};

// Reads an UpdateStatus: any 32-bit result and a message from the pool.
UpdateStatus readStatus(FuzzInput& in, const World& world);

// The object behind a node. Its identity is the node it was made for; the
// sources hand it out for that node only, so the parent lists it answers are
// exactly the edges of the graph.
class ScriptedObject final : public IUpdateable {
public:
    ScriptedObject(World& world, Identity identity) : world_(world), identity_(std::move(identity)) {}

    void read(FuzzInput& in);

    UpdateStatus update() override;
    std::vector<NodeInfo> getParentInfos() override;

    const Identity& identity() const { return identity_; }

    std::vector<NodeInfo> parents;

private:
    World& world_;
    Identity identity_;
    std::vector<UpdateStatus> answers_{UpdateStatus(UpdateStatus::Updated, "")};
    Script onUpdate_;
    Script onParents_;
    std::uint32_t updates_ = 0;
};

class ScriptedSource final : public IUpdateableObjectSource {
public:
    explicit ScriptedSource(World& world) : world_(world) {}
    void read(FuzzInput& in);
    IUpdateable* getUpdateable(const NodeInfo& node) override;

private:
    World& world_;
    bool autoCreate_ = true;   // makes a plain object for nodes nobody defined
    bool flaky_ = false;       // answers null on every other call (not while benign)
    std::vector<Identity> deny_;
    Script script_;
    std::uint32_t calls_ = 0;
};

class ScriptedReporter final : public IChangeReporter {
public:
    explicit ScriptedReporter(World& world) : world_(world) {}
    void read(FuzzInput& in);
    void reportChanges() const override;

private:
    struct Report {
        std::uint8_t slot;
        std::uint8_t event;
        bool swallow;
        NodeInfo node;
    };
    World& world_;
    std::vector<Report> reports_;
    mutable Script script_;
};

class ScriptedListener final : public IUpdateListener {
public:
    explicit ScriptedListener(World& world) : world_(world) {}
    void read(FuzzInput& in);
    UpdateStatus nodeUpdated(IUpdateable* object) override;
    void nodeDeleted(IUpdateable* object) override;

private:
    World& world_;
    std::vector<UpdateStatus> answers_;
    Script onUpdated_;
    Script onDeleted_;
    std::uint32_t calls_ = 0;
};

class ScriptedPruner final : public IPruneUnreferencedNodes {
public:
    explicit ScriptedPruner(World& world) : world_(world) {}
    void read(FuzzInput& in);
    bool prune() override;

private:
    World& world_;
    std::uint8_t slot_ = 0;
    std::uint8_t mode_ = 0;     // which nodes it deletes
    std::uint8_t answer_ = 0;   // what it returns
    bool forbidden_ = false;    // also sends a ModifyNode, which the manager refuses
    bool swallowForbidden_ = false;
    NodeInfo node_;
    Script script_;
    std::uint32_t calls_ = 0;
};

class ScriptedHandler final : public IUpdateableNotFoundErrorHandler {
public:
    explicit ScriptedHandler(World& world) : world_(world) {}
    void read(FuzzInput& in);
    bool canIgnoreNoUpdateable(const NodeInfo& node) const override;

private:
    World& world_;
    std::uint8_t answer_ = 0;
    mutable Script script_;
    mutable std::uint32_t calls_ = 0;
};

// Accepts every node without an object; added to the manager a probe
// refreshes, so that a probe never fails for want of an object.
class AcceptingHandler final : public IUpdateableNotFoundErrorHandler {
public:
    bool canIgnoreNoUpdateable(const NodeInfo&) const override { return true; }
};

class ScriptedLogger final : public IDependencyEventLogger {
public:
    explicit ScriptedLogger(World& world) : world_(world) {}
    void read(FuzzInput& in);
    void logEvent(const std::string& event, const std::string& type,
                  const std::string& name) override;

private:
    World& world_;
    Script script_;
};

}  // namespace fuzzhost
