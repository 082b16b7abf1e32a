// The world of one fuzz input: the string pool, the arena of clients and
// objects, the framing of top-level operations, the calls clients make back
// into the managers, and the fault-free probe.
#include "FuzzWorld.h"

#include "Invariants.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <utility>

namespace fuzzhost {

// Aborts instead of throwing, so no catch block on the stack, neither a client's nor one in
// `nested` or `probeRefresh`, can turn a broken invariant into an ordinary exception. The flush
// comes first because abort() does not promise to write out buffered streams.
void fail(const std::string& what) {
    std::fprintf(stderr, "depgraph fuzz: invariant violated: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// The environment is read once, at the first call, and the answer is kept in a static; changing
// the variable later in the process has no effect.
bool tracing() {
    static const bool enabled = std::getenv("DEPGRAPH_FUZZ_TRACE") != nullptr;
    return enabled;
}

// Rethrows the exception to recover its type, so `error` must not be null. The std::exception
// handler has to stay below the three standard types above it: they derive from it, and an earlier
// place would hide them.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const FuzzFault& fault) {
        return "FuzzFault #" + std::to_string(fault.id);
    } catch (const std::bad_alloc&) {
        return "std::bad_alloc";
    } catch (const std::logic_error& e) {
        return std::string("std::logic_error: ") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("std::runtime_error: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("std::exception: ") + e.what();
    } catch (...) {
        return "an exception of an unknown type";
    }
}

namespace {

// rfind with position 0 can match only at index 0, so the text is not searched any further. "Dag
// has cycles: x" passes for the prefix "Dag has cycles"; a text shorter than the prefix does not.
bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The first entries of the pool never change; the rest rotate.
const std::size_t kFixedStrings = 14;

// The messages of the std::runtime_error exceptions the library documents.
const char* const kLibraryRuntimeErrors[] = {
    "No such updateable object ",
    "DeleteNode is the only event type allowed while pruning.",
    "Invalid dependency node type: ",
    "Dag has cycles",
};

}  // namespace

// Input bytes select these strings by position, so reordering them changes what an existing input
// means. The list must hold exactly kFixedStrings entries, or `addString` would overwrite some of
// them or leave others fixed. Strings with a NUL byte are built with an explicit length, because
// construction from a plain literal would stop at the NUL.
World::World()
    : strings_{"",
               "a",
               "b",
               "B",
               "job",
               std::string(1, '\0'),
               std::string("a\0b", 3),
               "x10",
               "x9",
               std::string(4096, 'L'),
               "\xff",
               std::string("a\0", 2),
               "file",
               "c"} {
    // `pick` hands out references and managers keep pointers to clients, so these vectors must not
    // reallocate. `pick` stops adding at kMaxClientsPerKind, the very capacity reserved here;
    // raising one without the other would leave those pointers dangling.
    sources_.reserve(kMaxClientsPerKind);
    pruners_.reserve(kMaxClientsPerKind);
    reporters_.reserve(kMaxClientsPerKind);
    handlers_.reserve(kMaxClientsPerKind);
    listeners_.reserve(kMaxClientsPerKind);
    loggers_.reserve(kMaxClientsPerKind);
}

World::~World() {
    // The managers go first, whatever the member order says: they hold
    // pointers to the clients below.
    parked_.clear();
    for (auto& manager : slots_) {
        manager.reset();
    }
}

// The index wraps at the current pool size, so one byte can name different strings as the pool
// grows: 20 selects entry 6 of 14, but entry 5 of 15. The reference is good only until the next
// `addString`, which may reallocate the pool or overwrite the entry.
const std::string& World::string(std::uint8_t index) const {
    return strings_[index % strings_.size()];
}

void World::addString(std::string text) {
    // Keeps the modulus below above zero and the subtraction from wrapping around.
    static_assert(kFixedStrings < kMaxStrings);
    if (strings_.size() < kMaxStrings) {
        strings_.push_back(std::move(text));
        return;
    }
    // In a full pool the length of the new text decides which rotating entry it replaces: with 14
    // fixed strings out of 32, a text of 20 bytes goes to 14 + 20 % 18 = 16. The position is
    // worked out before the move, which may leave `text` empty.
    const std::size_t at = kFixedStrings + text.size() % (kMaxStrings - kFixedStrings);
    strings_[at] = std::move(text);
}

// The low five bits of the first byte select the type, enough for all 32 pool entries, and the top
// three select the flags. For example 0xE3 is flag value 7 with type entry 3, so both flags are
// true. Flag values 0 to 4 leave the flags to the two-argument NodeInfo constructor.
NodeInfo World::readNode(FuzzInput& in) const {
    const std::uint8_t head = in.byte();
    const std::string& type = string(head & 0x1f);
    const std::string& name = string(in.byte());
    switch (head >> 5) {
        case 5:
        case 6:
            return NodeInfo(type, name, false, false);
        case 7:
            return NodeInfo(type, name, true, true);
        default:
            return NodeInfo(type, name);
    }
}

std::vector<NodeInfo> World::readNodes(FuzzInput& in, std::size_t max) const {
    // The bound is max + 1 because `below` excludes its upper end, so `max` nodes are possible. An
    // exhausted input gives a count of zero; one that ends after the count still gives that many
    // nodes, each read from zero bytes as pool entry 0 for both type and name.
    const std::size_t count = in.below(max + 1);
    std::vector<NodeInfo> nodes;
    for (std::size_t i = 0; i < count; ++i) {
        nodes.push_back(readNode(in));
    }
    return nodes;
}

std::string World::readType(FuzzInput& in) const {
    const std::uint8_t index = in.byte();
    // Sixteen of the 256 byte values, 0xf0 to 0xff, give the special type; the others wrap into
    // the pool as usual.
    return index >= 0xf0 ? std::string("\x02 never named") : string(index);
}

// Null when no object was made for the identity. The pointer is not owning: `objects_` keeps the
// object.
ScriptedObject* World::currentObject(const Identity& identity) const {
    const auto found = current_.find(identity);
    return found == current_.end() ? nullptr : found->second;
}

// An earlier object of the same identity is only replaced in `current_`. It stays in `objects_`
// and `objectSet_`, so a pointer a manager still holds to it remains valid and `isObject` still
// accepts it. When the arena is full, nothing changes and the previous object stays current.
ScriptedObject* World::newObject(const Identity& identity) {
    if (objects_.size() >= kMaxObjects) {
        return nullptr;
    }
    // Each object is allocated on its own, so its address survives the growth of the vector.
    objects_.push_back(std::make_unique<ScriptedObject>(*this, identity));
    ScriptedObject* object = objects_.back().get();
    objectSet_.insert(object);
    current_[identity] = object;
    return object;
}

// Bit 0 of the selector asks for reuse and the remaining bits choose which client: 0x05 gives
// index 2, which wraps to 0 when there are two clients. An empty vector makes a new client
// whatever the bit says, and a full one reuses whatever the bit says, which keeps the vector
// within its reserved capacity.
template <typename Client>
Client& World::pick(std::vector<Client>& clients, FuzzInput& in) {
    const std::uint8_t selector = in.byte();
    if (!clients.empty() && ((selector & 1) != 0 || clients.size() >= kMaxClientsPerKind)) {
        return clients[(selector >> 1) % clients.size()];
    }
    clients.emplace_back(*this);
    clients.back().read(in);
    return clients.back();
}

ScriptedSource& World::source(FuzzInput& in) { return pick(sources_, in); }
ScriptedPruner& World::pruner(FuzzInput& in) { return pick(pruners_, in); }
ScriptedReporter& World::reporter(FuzzInput& in) { return pick(reporters_, in); }
ScriptedHandler& World::handler(FuzzInput& in) { return pick(handlers_, in); }
ScriptedListener& World::listener(FuzzInput& in) { return pick(listeners_, in); }
ScriptedLogger& World::logger(FuzzInput& in) { return pick(loggers_, in); }

World::UndoTarget World::readUndoTarget(FuzzInput& in) {
    UndoTarget target;
    target.kind = in.byte() % 5;
    // The type is read for every kind, even reporters and handlers, whose undo calls take none, so
    // the byte layout does not depend on the kind.
    target.type = readType(in);
    const auto read = [&](auto& clients) {
        const std::size_t before = clients.size();
        target.client = &pick(clients, in);
        // `pick` does not say whether it made a client or reused one; a grown vector is the sign
        // of a new one.
        target.fresh = clients.size() != before;
    };
    // The client is stored as void*, and `undo` casts it back by `kind` alone. The kind-to-vector
    // mapping here, in `undoTarget` and in `undo` must therefore stay the same.
    switch (target.kind) {
        case 0: read(sources_); break;
        case 1: read(pruners_); break;
        case 2: read(reporters_); break;
        case 3: read(handlers_); break;
        default: read(listeners_); break;
    }
    return target;
}

// Works from the action's code alone: it reads no input and makes no client, unlike
// `readUndoTarget`. Code 0x1B gives kind 3 and index 3, which is the second handler when there are
// two. Low bits 5 to 7 wrap to kinds 0 to 2.
World::UndoTarget World::undoTarget(std::uint8_t code, const NodeInfo& node) {
    UndoTarget target;
    target.kind = (code & 7) % 5;
    target.type = node.type();
    const std::size_t index = (code >> 3) & 0x0f;
    const auto choose = [&](auto& clients) {
        if (!clients.empty()) {
            target.client = &clients[index % clients.size()];
        }
    };
    switch (target.kind) {
        case 0: choose(sources_); break;
        case 1: choose(pruners_); break;
        case 2: choose(reporters_); break;
        case 3: choose(handlers_); break;
        default: choose(listeners_); break;
    }
    return target;
}

bool World::undo(DependencyManager& manager, const UndoTarget& target) {
    if (target.client == nullptr) {
        return false;
    }
    switch (target.kind) {
        case 0:
            return manager.unregisterObjectSource(target.type,
                                                  *static_cast<ScriptedSource*>(target.client));
        case 1:
            return manager.unregisterUnreferencedPruner(
                target.type, *static_cast<ScriptedPruner*>(target.client));
        case 2:
            return manager.unregisterChangeReporter(*static_cast<ScriptedReporter*>(target.client));
        case 3:
            return manager.removeUpdateableNotFoundErrorHandler(
                *static_cast<ScriptedHandler*>(target.client));
        default:
            return manager.unregisterUpdateListener(target.type,
                                                    *static_cast<ScriptedListener*>(target.client));
    }
}

// The slot is taken by reference, so a manager made here is stored in the world and later calls
// with the same index find it. Indexes wrap at kSlots: 4 means slot 1.
DependencyManager& World::ensure(std::size_t index) {
    std::unique_ptr<DependencyManager>& manager = slotPtr(index);
    if (!manager) {
        manager = std::make_unique<DependencyManager>();
    }
    return *manager;
}

// Resets only what belongs to one operation. `inputCallbacks_` is left out on purpose of its
// budget, which spans the whole input, and `benign_` is left to `probe`.
void World::beginOperation() {
    thrown_.clear();
    nokCalled_ = false;
    suppressionTouched_ = false;
    reshaped_ = false;
    callbacks_ = 0;
}

void World::checkAll() {
    // A manager that was moved from still sits in its slot, so it is checked too and must answer
    // queries consistently.
    for (auto& manager : slots_) {
        if (manager) {
            checkQueries(*manager, true, false);
        }
    }
    for (auto& manager : parked_) {
        checkQueries(*manager, true, false);
    }
}

// Only granted calls are counted, so the 1000th in an operation is still allowed and the 1001st is
// refused. A benign probe spends neither budget.
bool World::actionsAllowed() {
    if (benign_ || callbacks_ >= kCallbackBudget || inputCallbacks_ >= kInputCallbackBudget) {
        return false;
    }
    ++callbacks_;
    ++inputCallbacks_;
    return true;
}

void World::raise(std::exception_ptr error) {
    // Recorded before it is thrown, so that `expectKnown` can recognise it and
    // `expectNoneSwallowed` can tell whether it ever arrived.
    thrown_.push_back({error, false});
    std::rethrow_exception(error);
}

void World::expectKnown(const std::exception_ptr& error) {
    for (Thrown& ours : thrown_) {
        // exception_ptr equality compares the exception object, not its type or message. An
        // exception that the library copied into a new object on the way does not match and goes
        // on to the checks below.
        if (ours.error == error) {
            ours.caught = true;  // the very object a client threw
            return;
        }
    }
    // Not a client's exception, so it must carry one of the library's own messages. A
    // std::bad_alloc that no client threw lands in the std::exception handler and fails.
    try {
        std::rethrow_exception(error);
    } catch (const std::logic_error& e) {
        if (!startsWith(e.what(), "DependencyManager: ")) {
            fail(std::string("unexpected std::logic_error: ") + e.what());
        }
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        for (const char* known : kLibraryRuntimeErrors) {
            if (startsWith(message, known)) {
                return;
            }
        }
        // This message is accepted only if a client called NOK during the current operation;
        // otherwise nothing could explain it.
        if (nokCalled_ && startsWith(message, "Result passed to UpdateStatus::*NOK*")) {
            return;
        }
        fail("unexpected std::runtime_error: " + message);
    } catch (const FuzzFault&) {
        fail("a scripted fault reached the host, but not the object that was thrown");
    } catch (const std::exception& e) {
        fail(std::string("unexpected exception: ") + e.what());
    } catch (...) {
        fail("unexpected exception of an unknown type");
    }
}

// Meaningful only once the operation has ended and its outermost exception has gone through
// `expectKnown`, which sets `caught`; before that, an exception still in flight would count as
// swallowed.
void World::expectNoneSwallowed() const {
    for (const Thrown& ours : thrown_) {
        if (!ours.caught) {
            fail("an exception a client threw (" + describe(ours.error) +
                 ") never reached host code: the library swallowed it");
        }
    }
}

template <typename Body>
void World::nested(std::uint8_t slotIndex, bool swallow, Body&& body) {
    // The top-level operation already counts as one, so with kMaxDepth at 3 two nested levels run
    // and a third returns without doing anything. This ends the recursion of callbacks that call
    // managers that call back.
    if (depth_ >= kMaxDepth) {
        return;
    }
    DependencyManager* manager = slot(slotIndex);
    if (manager == nullptr) {
        return;
    }
    // Lowers the depth again on every way out, including an exception that leaves `body`.
    const DepthScope scope(*this);
    if (!swallow) {
        // Without `swallow` the exception passes through the client into the manager that called
        // it, and is judged further out.
        body(*manager);
        return;
    }
    try {
        body(*manager);
    } catch (...) {
        if (tracing()) {
            std::fprintf(stderr, "      a client caught %s\n",
                         describe(std::current_exception()).c_str());
        }
        // A client that swallows plays the part of host code, so the exception is judged here and
        // marked as caught. Without the mark, `expectNoneSwallowed` would blame the library for
        // it.
        expectKnown(std::current_exception());
    }
}

void World::nestedNotify(std::uint8_t slotIndex, std::uint8_t event, const NodeInfo& node,
                         bool swallow) {
    nested(slotIndex, swallow, [&](DependencyManager& manager) {
        // The event is the code modulo 4, its two low bits, so the bits that `perform` uses to
        // choose the node do not disturb it: 0x86 is event 2 on the context's node.
        manager.notify(static_cast<INodeListener::Event>(event % 4), node);
    });
}

void World::perform(const Action& scripted, const CallContext& context) {
    // Worked on as a copy, so the node filled in below lasts for this call only and the script
    // keeps its own.
    Action action = scripted;
    // Bit 7 aims the action at the node the callback is about and wins over bit 6, which aims it
    // at one of the parents. With code 0x48 and four parents the index is 18 % 4 = 2. When the
    // context lacks what the bit asks for, the scripted node stays.
    if ((action.code & 0x80) != 0 && context.node != nullptr) {
        action.node = NodeInfo(context.node->first, context.node->second);
    } else if ((action.code & 0x40) != 0 && context.parents != nullptr &&
               !context.parents->empty()) {
        action.node = (*context.parents)[(action.code >> 2) % context.parents->size()];
    }
    switch (action.kind) {
        case Action::ThrowFault:
            // `raise` does not return, so the throwing cases need no break.
            raise(std::make_exception_ptr(FuzzFault{nextFaultId()}));
        case Action::ThrowRuntime:
            raise(std::make_exception_ptr(std::runtime_error("scripted std::runtime_error")));
        case Action::ThrowLogic:
            raise(std::make_exception_ptr(std::logic_error("scripted std::logic_error")));
        case Action::ThrowBadAlloc:
            raise(std::make_exception_ptr(std::bad_alloc()));
        case Action::Notify:
            nestedNotify(action.slot, action.code, action.node, action.swallow);
            break;
        case Action::Suppress:
            nested(action.slot, action.swallow, [&](DependencyManager& manager) {
                // Set inside the body, so a call dropped for depth or an empty slot does not
                // count, and before the call, so it holds even if the call throws.
                suppressionTouched_ = true;
                if ((action.code & 1) != 0) {
                    manager.suppress(action.node);
                } else {
                    manager.unsuppress(action.node);
                }
            });
            break;
        case Action::Query:
            nested(action.slot, action.swallow, [&](DependencyManager& manager) {
                checkQueries(manager, false, true);
                checkWhyQueries(manager, {action.node});
                checkDot(manager);
            });
            break;
        case Action::Refresh:
            nested(action.slot, action.swallow, [&](DependencyManager& manager) {
                switch (action.code % 4) {
                    case 0:
                        manager.refreshDependencies();
                        break;
                    case 1:
                        manager.refreshDependenciesAndUpdateNodes();
                        break;
                    case 2:
                        manager.refreshDependenciesAndUpdateNodes(action.node.type());
                        break;
                    default:
                        manager.refreshDependenciesAndUpdateNodes(
                            std::vector<NodeInfo>{action.node});
                        break;
                }
            });
            break;
        case Action::CopyTemp:
            nested(action.slot, action.swallow, [&](DependencyManager& manager) {
                // The copy is also destroyed here, while the outer operation is still running.
                const DependencyManager copy(manager);
                requireSameNodes(copy, manager, "a copy made inside a callback");
            });
            break;
        case Action::CallNok: {
            // Set first, because NOK may throw and `expectKnown` accepts its message only with
            // this flag.
            nokCalled_ = true;
            // Read as a signed byte, so negative results are tried as well: 0xFF becomes -1.
            const int result = static_cast<std::int8_t>(action.code);
            if (!action.swallow) {
                (void)UpdateStatus::NOK(result, "scripted");
                break;
            }
            try {
                (void)UpdateStatus::NOK(result, "scripted");
            } catch (const std::runtime_error&) {
            }
            break;
        }
        case Action::MoveAway:
            // Moves the manager's contents out from under whatever operation may be running on it.
            // The slot keeps the moved-from manager, so its address stays valid, and the new owner
            // waits in `parked_` until `topLevel` has checked it.
            if (DependencyManager* manager = slot(action.slot);
                manager != nullptr && parked_.size() < 8) {
                reshaped_ = true;
                parked_.push_back(std::make_unique<DependencyManager>(std::move(*manager)));
            }
            break;
        case Action::AssignCopy:
        case Action::AssignMove:
            nested(action.slot, action.swallow, [&](DependencyManager& manager) {
                // The source slot comes from the code modulo kSlots and may be the target itself,
                // so self-copy and self-move occur too.
                DependencyManager* from = slot(action.code);
                if (from == nullptr) {
                    return;
                }
                reshaped_ = true;
                if (action.kind == Action::AssignCopy) {
                    manager = *from;
                } else {
                    manager = std::move(*from);
                }
            });
            break;
        case Action::SetModes:
            // Switched while the manager may be in the middle of a refresh.
            nested(action.slot, action.swallow, [&](DependencyManager& manager) {
                manager.setIncrementalRefresh((action.code & 1) != 0);
                manager.setChangeCutoff((action.code & 2) != 0);
            });
            break;
        case Action::Undo: {
            // Refused (std::logic_error) when `slot` is the manager whose
            // operation is running; taken by any other, mid-operation.
            const UndoTarget target = undoTarget(action.code, action.node);
            nested(action.slot, action.swallow,
                   [&](DependencyManager& manager) { (void)undo(manager, target); });
            break;
        }
        case Action::KindCount:
            break;
    }
}

// Called for a child asked twice, it keeps both lists in the order of arrival. Outside a probe's
// refresh it does nothing.
void World::recordParents(const Identity& child, const std::vector<NodeInfo>& parents) {
    if (recording_) {
        fetched_.emplace_back(child, parents);
    }
}

void World::probe(std::size_t index, std::uint8_t kind) {
    DependencyManager* manager = slot(index);
    if (manager == nullptr) {
        return;
    }
    beginOperation();
    // From here to the end of the probe `actionsAllowed` refuses everything, so an exception
    // cannot be blamed on a scripted action.
    benign_ = true;

    std::unique_ptr<DependencyManager> copy;
    DependencyManager* target = manager;
    // With bit 1 clear the manager in the slot is left as it was. With it set, the accepting
    // handler and the results of the refresh remain in that manager for later operations.
    if ((kind & 2) == 0) {
        copy = std::make_unique<DependencyManager>(*manager);
        target = copy.get();
    }
    target->addUpdateableNotFoundErrorHandler(acceptor_);

    // A full refresh asks every node, so the lists it fetches are the whole
    // graph. An incremental one asks only the nodes it must and keeps the
    // recorded lists of the others, which a host that broke its promise (the
    // fuzzer changes parent lists unreported) may have let go stale: then
    // the lists it fetched decide only that a cycle among them is reported.
    // With every stored node reported, the next incremental refresh asks
    // them all, and its lists decide in full again.
    if (!target->incrementalRefresh()) {
        probeRefresh(*target, kind, true);
    } else {
        probeRefresh(*target, kind, false);
        DependencyManager reported(*target);
        // The list is taken before the first notify, so the loop does not depend on what reporting
        // does to the manager's nodes.
        const std::vector<NodeInfo> stored = reported.allNodes();
        try {
            for (const NodeInfo& node : stored) {
                reported.notify(INodeListener::ModifyNode, node);
            }
        } catch (const std::exception& e) {
            fail(std::string("reporting a stored node to a fault-free manager threw: ") + e.what());
        } catch (...) {
            fail("reporting a stored node to a fault-free manager threw an exception of an "
                 "unknown type");
        }
        probeRefresh(reported, kind, true);
        checkQueries(reported, true, false);
    }
    checkQueries(*target, true, true);
    checkWhyQueries(*target, {});
    checkDot(*target);
    benign_ = false;
}

void World::probeRefresh(DependencyManager& target, std::uint8_t kind, bool everyNodeAsked) {
    // Recording covers the refresh alone; lists fetched by the checks that follow must not enter
    // the judgement.
    recording_ = true;
    fetched_.clear();
    bool cycleReported = false;
    {
        const DepthScope scope(*this);
        try {
            if ((kind & 1) != 0) {
                target.refreshDependenciesAndUpdateNodes();
            } else {
                target.refreshDependencies();
            }
        } catch (const std::runtime_error& e) {
            // A reported cycle is a valid outcome at this point; whether it was justified is
            // decided below, once the fetched lists are complete.
            if (!startsWith(e.what(), "Dag has cycles")) {
                fail(std::string("a fault-free refresh threw: ") + e.what());
            }
            cycleReported = true;
        } catch (const std::exception& e) {
            fail(std::string("a fault-free refresh threw: ") + e.what());
        } catch (...) {
            fail("a fault-free refresh threw an exception of an unknown type");
        }
    }
    recording_ = false;

    const bool cycle = hasCycle(fetched_);
    if (tracing()) {
        std::fprintf(stderr, "    probe (kind %d, %s): %zu parent lists fetched, %s\n", kind & 3,
                     everyNodeAsked ? "every node asked" : "incremental", fetched_.size(),
                     cycleReported ? "cycle reported" : "accepted");
    }
    // Holds in both modes: lists that were fetched and form a cycle are enough to require a
    // report.
    if (cycle && !cycleReported) {
        fail("a fault-free refresh accepted parent lists that form a cycle");
    }
    // Judged only when every node was asked. In an incremental refresh a cycle may run through a
    // list that was not fetched: with a recorded list leading from a to b and only the one from b
    // to a fetched, the report is right although `fetched_` shows no cycle.
    if (everyNodeAsked && !cycle && cycleReported) {
        fail("a fault-free refresh reported a cycle the parent lists do not form");
    }
    // After a reported cycle there is no accepted graph to compare with the lists.
    if (!cycleReported) {
        checkExpandedGraph(target, fetched_, everyNodeAsked);
    }
    fetched_.clear();
}

}  // namespace fuzzhost
