// Making fault-injection scripts, and playing one with the checks that
// follow a fault.
//
// Every manager call of a step is one host call. When the planned callback
// throws during a host call:
//   1. that call ends with the very object thrown (its serial, the address
//      it was built at, its exact type), or for the forbidden event with the
//      library's std::runtime_error and its text; it does not return
//      normally, and the exception is not translated;
//   2. no callback runs between the throw and the catch, and the queries
//      (all nodes, in error, blocked by error, suppressed, suppressed by
//      dependency) answer as they did at the throw: nothing more is done,
//      and nothing is undone, on the way out;
//   3. where the library promises a state: an object's update or a listener's
//      nodeUpdated that threw leaves its node neither blocked nor suppressed
//      by dependency, in error as it was, and pending, so the next pass
//      updates the object once more; a deletion whose listener or event logger threw leaves the node
//      stored; a fault while pruning leaves the pruning guard released, so a
//      plain ModifyNode works; when a lookup fails (a source, a not-found
//      handler or the logger's CREATE threw), the node is stored exactly when
//      it was before, by the event logger's account.
// The undo calls: from a change reporter or a pruner each of the five is
// refused with a std::logic_error and removes nothing; after every host call,
// one a fault ended too, the manager is idle again, so each removes the
// registration it names (true), finds none the second time (false), and the
// registration is made again, last of its kind, so the calls keep their
// order.
// After the steps, with or without a fault, and with the reporters and
// pruners quiet:
//   4. a refresh and update succeed and ask every stored node's object for
//      its parents exactly once;
//   5. settled (every node reported modified and updated with nothing
//      suppressed, then the same suppressions as before and one more update),
//      the manager answers the queries as a fresh manager given the same
//      nodes and suppressions does (the in-error flag of a node blocked or
//      held back by dependency excepted: it tells of the node's last own
//      update, which only the history knows);
//   6. copies, moves and assignments of it answer the same, and after one
//      more refresh still match a copy of the fresh manager; then everything
//      is destroyed, in an order that depends on the seed.
//
// A run may also give its managers the incremental refresh, alone or with
// the change cutoff (Mode). The host keeps the promise that mode relies on
// (parent lists never change). Then every step is also checked to leave the
// modes on the manager the host goes on with; check 4 is replaced by its
// incremental form (checkUsableIncrementally: what the refresh must ask,
// the nodes, edges and unreferenced nodes a full refresh would leave, every
// pending node reached, and with every node reported each asked once); and
// in 5 and 6 the fresh manager stays in full mode, so the run must settle
// as a full refresh does, with the same pending nodes, and its copies keep
// the modes.
#include "FaultScenario.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <typeinfo>
#include <utility>

namespace faults {

namespace {

using faulthost::FaultHandler;
using faulthost::FaultListener;
using faulthost::FaultLogger;
using faulthost::FaultObject;
using faulthost::FaultPruner;
using faulthost::FaultReporter;
using faulthost::FaultSource;
using faulthost::Fired;
using faulthost::ForeignFault;
using faulthost::InjectedBadAlloc;
using faulthost::InjectedLogicError;
using faulthost::InjectedRuntimeError;
using faulthost::Injector;
using faulthost::Kind;
using faulthost::Plan;
using faulthost::Thrown;
using Op = Step::Op;

const char* const kTypes[] = {"a", "b", "c"};

class Rng {
public:
    explicit Rng(unsigned seed) : engine_(seed) {}
    int pick(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(engine_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(engine_); }

private:
    std::mt19937 engine_;
};

int randomAnswer(Rng& rng) {
    static const int answers[] = {1, 1, 1, 1, 1, 0, 4, 4, 3, 5, 2, 6};
    return answers[rng.pick(static_cast<int>(sizeof answers / sizeof answers[0]))];
}

int randomListenerAnswer(Rng& rng) {
    static const int answers[] = {0, 0, 0, 1, 1, 4, 2};
    return answers[rng.pick(static_cast<int>(sizeof answers / sizeof answers[0]))];
}

// Events a host sends: mostly the three real ones, now and then an unknown one.
int randomEvent(Rng& rng) {
    static const int events[] = {0, 0, 1, 1, 2, 2, 3};
    return events[rng.pick(static_cast<int>(sizeof events / sizeof events[0]))];
}

// A node of the script; now and then the implementation node (-1).
int randomNode(Rng& rng, int count) { return rng.chance(0.05) ? -1 : rng.pick(count); }

std::vector<Step::Item> randomNodes(Rng& rng, int count, double share) {
    std::vector<Step::Item> items;
    for (int i = 0; i < count; ++i) {
        if (rng.chance(share)) {
            items.push_back({i, 0});
        }
    }
    return items;
}

Step refreshStep(Rng& rng, int count) {
    Step step;
    switch (rng.pick(4)) {
        case 0:
            step.op = Op::RefreshOnly;
            break;
        case 1:
            step.op = Op::RefreshAll;
            break;
        case 2:
            step.op = Op::RefreshType;
            step.type = kTypes[rng.pick(3)];
            break;
        default: {
            step.op = Op::RefreshVector;
            const int length = 1 + rng.pick(4);
            for (int k = 0; k < length; ++k) {
                step.items.push_back({rng.pick(count), 0});
            }
            step.items.push_back(step.items.front());  // a repeat
            break;
        }
    }
    return step;
}

Step armReporter(Rng& rng, int count, int which) {
    Step step;
    step.op = Op::ArmReporter;
    step.which = which;
    const int notes = 1 + rng.pick(4);
    for (int k = 0; k < notes; ++k) {
        step.items.push_back({randomNode(rng, count), randomEvent(rng)});
    }
    return step;
}

Step armPruner(Rng& rng, int count, int which) {
    Step step;
    step.op = Op::ArmPruner;
    step.which = which;
    step.items = randomNodes(rng, count, 0.3);
    return step;
}

// ---------------------------------------------------------------------------
// What the host sees of a manager.

struct Snapshot {
    std::vector<std::string> all;
    std::vector<std::string> inError;
    std::vector<std::string> blocked;
    std::vector<std::string> suppressed;
    std::vector<std::string> byDependency;

    bool operator==(const Snapshot& other) const {
        return all == other.all && inError == other.inError && blocked == other.blocked &&
               suppressed == other.suppressed && byDependency == other.byDependency;
    }
    bool operator!=(const Snapshot& other) const { return !(*this == other); }
};

std::string key(const NodeInfo& node) { return node.type() + "/" + node.name(); }

std::vector<std::string> keys(const std::vector<NodeInfo>& nodes) {
    std::vector<std::string> out;
    out.reserve(nodes.size());
    for (const NodeInfo& node : nodes) {
        out.push_back(key(node));
    }
    return out;
}

Snapshot snapshot(const DependencyManager& manager) {
    return {keys(manager.allNodes()), keys(manager.getInError()), keys(manager.getBlockedByError()),
            keys(manager.getSuppressed()), keys(manager.getSuppressedByDependency())};
}

std::string joined(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += (i == 0 ? "" : " ") + items[i];
    }
    return out + "]";
}

std::string differences(const Snapshot& expected, const Snapshot& actual) {
    std::string out;
    const auto compare = [&](const char* what, const std::vector<std::string>& want,
                             const std::vector<std::string>& got) {
        if (want != got) {
            out += std::string("  ") + what + ": expected " + joined(want) + ", got " +
                   joined(got) + "\n";
        }
    };
    compare("allNodes", expected.all, actual.all);
    compare("getInError", expected.inError, actual.inError);
    compare("getBlockedByError", expected.blocked, actual.blocked);
    compare("getSuppressed", expected.suppressed, actual.suppressed);
    compare("getSuppressedByDependency", expected.byDependency, actual.byDependency);
    return out;
}

bool contains(const std::vector<std::string>& items, const std::string& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// The snapshot without the in-error flags of nodes blocked or held back by
// dependency: their own update was skipped, so their flag tells of their
// last own update, which only the manager's history knows.
Snapshot historyFree(Snapshot seen) {
    std::vector<std::string> inError;
    for (const std::string& node : seen.inError) {
        if (!contains(seen.blocked, node) && !contains(seen.byDependency, node)) {
            inError.push_back(node);
        }
    }
    seen.inError = std::move(inError);
    return seen;
}

// The exception being handled, in words.
std::string currentException() {
    try {
        throw;
    } catch (const std::exception& error) {
        return std::string(typeid(error).name()) + ": " + error.what();
    } catch (const ForeignFault& fault) {
        return "ForeignFault #" + std::to_string(fault.serial);
    } catch (...) {
        return "an exception of unknown type";
    }
}

// ---------------------------------------------------------------------------
// One run of a script.

class Run {
public:
    Run(const Script& script, const std::optional<Plan>& plan, Mode mode)
        : script_(script),
          plan_(plan),
          mode_(mode),
          sources_{FaultSource{injector_}, FaultSource{injector_}},
          handlers_{FaultHandler{injector_,
                                 [this](const NodeInfo& node) {
                                     const int i = indexOf(node);
                                     return i >= 0 && scripted(i).ghost && i % 2 == 0;
                                 }},
                    FaultHandler{injector_,
                                 [this](const NodeInfo& node) {
                                     const int i = indexOf(node);
                                     return i >= 0 && scripted(i).ghost;
                                 }}},
          logger_(injector_,
                  [this](const std::string& event, const NodeInfo& node) { heard(event, node); }),
          listeners_{FaultListener{injector_, deleting_}, FaultListener{injector_, deleting_}},
          reporters_{FaultReporter{injector_, [this] { report(0); }},
                     FaultReporter{injector_, [this] { report(1); }}},
          pruners_{FaultPruner{injector_, [this] { return prune(0); }, [this] { forbidden(); }},
                   FaultPruner{injector_, [this] { return prune(1); }, [this] { forbidden(); }}} {
        const int count = static_cast<int>(script_.nodes.size());
        for (int i = 0; i < count; ++i) {
            index_[{scripted(i).type, scripted(i).name}] = i;
        }
        objects_.resize(script_.nodes.size());
        for (int i = 0; i < count; ++i) {
            const ScriptedNode& node = scripted(i);
            if (node.ghost) {
                continue;
            }
            auto object = std::make_unique<FaultObject>(injector_, info(i));
            for (int parent : node.parents) {
                object->parents.push_back(info(parent));
            }
            object->answer = UpdateStatus(node.answer, "");
            object->listenerAnswer = UpdateStatus(node.listenerAnswer, "");
            sources_[node.source].serve(*object);
            objects_[static_cast<std::size_t>(i)] = std::move(object);
        }
        if (plan_) {
            injector_.arm(*plan_);
        }
        updatesAtCall_.resize(script_.nodes.size());
        injector_.onFire = [this] {
            atFault_ = snapshot(*active_);
            const std::optional<NodeInfo>& node = injector_.fired->node;
            storedAtFault_ = node && stored_.count(key(*node)) != 0;
        };
        active_ = std::make_unique<DependencyManager>();
        registerAll(*active_);
        if (mode_ == Mode::Threads) {
            active_->setUpdateThreads(3);
            injector_.letHandedOverUpdatesFinish();
        } else if (mode_ != Mode::Full) {
            active_->setIncrementalRefresh(true);
            active_->setChangeCutoff(mode_ == Mode::IncrementalAndCutoff);
        }
    }

    Outcome play() {
        for (const Step& step : script_.steps) {
            apply(step);
            if (mode_ != Mode::Full) {
                requireModes(*active_, "after a step, the manager the host goes on with");
            }
        }
        Outcome outcome;
        outcome.counts = injector_.counts();
        injector_.disarm();
        quiet_ = true;
        if (plan_ && !injector_.fired) {
            problem("the planned callback was never made");
        }
        if (mode_ == Mode::Full || mode_ == Mode::Threads) {
            checkUsable();
        } else {
            checkUsableIncrementally();
        }
        checkSettlesLikeAFreshManager();
        if (script_.seed % 2 == 0) {
            active_.reset();
            kept_.clear();
        } else {
            while (!kept_.empty()) {
                kept_.pop_back();
            }
            active_.reset();
        }
        outcome.problems = std::move(injector_.problems);
        return outcome;
    }

private:
    const ScriptedNode& scripted(int i) const { return script_.nodes[static_cast<std::size_t>(i)]; }

    // The NodeInfo every step uses for node i (-1: the implementation node).
    NodeInfo info(int i) const {
        if (i < 0) {
            return NodeInfo("a", "impl", true, true);
        }
        return NodeInfo(scripted(i).type, scripted(i).name, scripted(i).primary);
    }

    int indexOf(const NodeInfo& node) const {
        const auto it = index_.find({node.type(), node.name()});
        return it == index_.end() ? -1 : it->second;
    }

    FaultObject* objectOf(const NodeInfo& node) const {
        const int i = indexOf(node);
        return i < 0 ? nullptr : objects_[static_cast<std::size_t>(i)].get();
    }

    std::vector<NodeInfo> infos(const std::vector<Step::Item>& items) const {
        std::vector<NodeInfo> out;
        for (const Step::Item& item : items) {
            out.push_back(info(item.node));
        }
        return out;
    }

    // The script's NodeInfos (with their primary flags) for nodes a query gave.
    std::vector<NodeInfo> asScripted(const std::vector<NodeInfo>& nodes) {
        std::vector<NodeInfo> out;
        for (const NodeInfo& node : nodes) {
            const int i = indexOf(node);
            if (i < 0) {
                problem("the manager holds a node the host never named: " + key(node));
                continue;
            }
            out.push_back(info(i));
        }
        return out;
    }

    void problem(std::string text) { injector_.problems.push_back(std::move(text)); }

    // Copies, moves and assignments keep the refresh modes of the run.
    void requireModes(const DependencyManager& manager, const char* what) {
        const bool incremental = mode_ == Mode::Incremental || mode_ == Mode::IncrementalAndCutoff;
        if (manager.incrementalRefresh() != incremental ||
            manager.changeCutoff() != (mode_ == Mode::IncrementalAndCutoff) ||
            manager.updateThreads() != (mode_ == Mode::Threads ? 3u : 1u)) {
            problem(std::string(what) + " lost the refresh modes of the run");
        }
    }

    void registerAll(DependencyManager& manager) {
        for (const char* type : kTypes) {
            manager.registerObjectSource(type, sources_[0]);
            manager.registerObjectSource(type, sources_[1]);
        }
        manager.addUpdateableNotFoundErrorHandler(handlers_[0]);
        manager.addUpdateableNotFoundErrorHandler(handlers_[1]);
        manager.registerUpdateListener("a", listeners_[0]);
        manager.registerUpdateListener("b", listeners_[0]);
        manager.registerUpdateListener("b", listeners_[1]);
        manager.registerUpdateListener("c", listeners_[1]);
        manager.registerChangeReporter(reporters_[0]);
        manager.registerChangeReporter(reporters_[1]);
        manager.registerUnreferencedPruner("c", pruners_[1]);
        manager.registerUnreferencedPruner("a", pruners_[0]);
        manager.setLogger(&logger_);
    }

    // --- What the host's callbacks do.

    // The event logger's account of the active manager's store.
    void heard(const std::string& event, const NodeInfo& node) {
        if (event == "CREATE") {
            stored_.insert(key(node));
            createdInCall_.insert(key(node));
        } else if (event == "DELETE") {
            stored_.erase(key(node));
        }
    }

    void sendDelete(DependencyManager& manager, const NodeInfo& node) {
        struct Deleting {
            Deleting(std::optional<NodeInfo>& slot, const NodeInfo& node) : slot(slot) {
                slot = node;
            }
            ~Deleting() { slot.reset(); }
            std::optional<NodeInfo>& slot;
        } deleting(deleting_, node);
        manager.notify(INodeListener::DeleteNode, node);
    }

    void send(DependencyManager& manager, int event, const NodeInfo& node) {
        if (event == INodeListener::DeleteNode) {
            sendDelete(manager, node);
        } else {
            manager.notify(static_cast<INodeListener::Event>(event), node);
            if (event == INodeListener::ModifyNode || event == INodeListener::CreateNode) {
                reported_.insert(key(node));
            }
        }
    }

    void report(int reporter) {
        if (quiet_) {
            return;
        }
        checkUndoRefused("a change reporter");
        const std::vector<Step::Item> notes = std::move(notes_[reporter]);
        notes_[reporter].clear();
        for (const Step::Item& note : notes) {
            const NodeInfo node = info(note.node);
            send(*active_, note.value, node);
            injector_.enter(Kind::ReporterNotify, node);
        }
    }

    bool prune(int pruner) {
        if (quiet_) {
            return false;
        }
        checkUndoRefused("a pruner");
        bool removed = false;
        for (const NodeInfo& candidate : active_->unreferencedNodes()) {
            if (doomed_[pruner].count(key(candidate)) == 0 ||
                !contains(keys(active_->nodesOfType(candidate.type())), key(candidate))) {
                continue;
            }
            sendDelete(*active_, candidate);
            removed = true;
        }
        return removed;
    }

    void forbidden() {
        static const int events[] = {INodeListener::ModifyNode, INodeListener::CreateNode, 3};
        const int serial = injector_.fired->serial;
        const int count = static_cast<int>(script_.nodes.size());
        active_->notify(static_cast<INodeListener::Event>(events[serial % 3]),
                        info(serial % count));
        problem("a pruner's event other than DeleteNode was accepted while pruning");
    }

    // --- Steps.

    void apply(const Step& step) {
        switch (step.op) {
            case Op::Notify: {
                const Step::Item item = step.items.front();
                hostCall("notify", [&] { send(*active_, item.value, info(item.node)); });
                break;
            }
            case Op::Suppress:
                hostCall("suppress", [&] { active_->suppress(infos(step.items)); });
                break;
            case Op::Unsuppress:
                hostCall("unsuppress", [&] { active_->unsuppress(infos(step.items)); });
                break;
            case Op::SuppressOne:
                hostCall("suppress", [&] { active_->suppress(info(step.items.front().node)); });
                break;
            case Op::UnsuppressOne:
                hostCall("unsuppress", [&] { active_->unsuppress(info(step.items.front().node)); });
                break;
            case Op::SetAnswers:
                for (const Step::Item& item : step.items) {
                    if (FaultObject* object = objects_[static_cast<std::size_t>(item.node)].get()) {
                        object->answer = UpdateStatus(item.value, "");
                    }
                }
                break;
            case Op::SetListenerAnswers:
                for (const Step::Item& item : step.items) {
                    if (FaultObject* object = objects_[static_cast<std::size_t>(item.node)].get()) {
                        object->listenerAnswer = UpdateStatus(item.value, "");
                    }
                }
                break;
            case Op::ArmReporter:
                notes_[step.which] = step.items;
                break;
            case Op::ArmPruner:
                doomed_[step.which].clear();
                for (const Step::Item& item : step.items) {
                    doomed_[step.which].insert(key(info(item.node)));
                }
                break;
            case Op::RefreshOnly:
                hostCall("refreshDependencies", [&] {
                    active_->refreshDependencies();
                    reported_.clear();
                });
                break;
            case Op::RefreshAll:
                hostCall("refreshDependenciesAndUpdateNodes()", [&] {
                    active_->refreshDependenciesAndUpdateNodes();
                    reported_.clear();
                });
                break;
            case Op::RefreshType:
                hostCall("refreshDependenciesAndUpdateNodes(type)", [&] {
                    active_->refreshDependenciesAndUpdateNodes(step.type);
                    reported_.clear();
                });
                break;
            case Op::RefreshVector:
                hostCall("refreshDependenciesAndUpdateNodes(vector)", [&] {
                    active_->refreshDependenciesAndUpdateNodes(infos(step.items));
                    reported_.clear();
                });
                break;
            case Op::CopyOrMove:
                hostCall("copy or move", [&] { copyOrMove(step.which); });
                break;
        }
    }

    void keep(std::unique_ptr<DependencyManager> manager) {
        kept_.push_back(std::move(manager));
        if (kept_.size() > 2) {
            kept_.pop_front();
        }
    }

    std::unique_ptr<DependencyManager> takeKept() {
        if (kept_.empty()) {
            return std::make_unique<DependencyManager>();
        }
        auto taken = std::move(kept_.back());
        kept_.pop_back();
        return taken;
    }

    // The host goes on with a copy, a moved-to or an assigned-to manager.
    void copyOrMove(int how) {
        switch (how) {
            case 0: {  // a copy; the original is kept
                auto copy = std::make_unique<DependencyManager>(*active_);
                keep(std::move(active_));
                active_ = std::move(copy);
                break;
            }
            case 1:  // a copy; the original is destroyed
                active_ = std::make_unique<DependencyManager>(*active_);
                break;
            case 2:  // moved; the moved-from manager is destroyed
                active_ = std::make_unique<DependencyManager>(std::move(*active_));
                break;
            case 3: {  // copy-assigned to a kept (or new) manager; the original is kept
                auto target = takeKept();
                *target = *active_;
                keep(std::move(active_));
                active_ = std::move(target);
                break;
            }
            case 4: {  // move-assigned to a kept (or new) manager; the moved-from one is kept
                auto target = takeKept();
                *target = std::move(*active_);
                keep(std::move(active_));
                active_ = std::move(target);
                break;
            }
            case 5: {  // assigned to itself, by copy and by move
                DependencyManager& same = *active_;
                *active_ = same;
                *active_ = std::move(same);
                break;
            }
            default: {  // assigned from a copy of itself, which is then destroyed
                const DependencyManager copy(*active_);
                *active_ = copy;
                break;
            }
        }
    }

    // --- One host call, and what follows a fault.

    template <typename Call>
    void hostCall(const char* what, Call&& call) {
        const bool firedBefore = injector_.fired.has_value();
        atCall_ = snapshot(*active_);
        stored_ = std::set<std::string>(atCall_.all.begin(), atCall_.all.end());
        createdInCall_.clear();
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            updatesAtCall_[i] = objects_[i] ? objects_[i]->updates : 0;
        }
        bool caughtNow = false;
        bool unexpected = false;
        try {
            call();
        } catch (const InjectedRuntimeError& error) {
            caughtNow = caughtInjected(what, Thrown::RuntimeError, error.serial, &error, error.origin);
        } catch (const InjectedLogicError& error) {
            caughtNow = caughtInjected(what, Thrown::LogicError, error.serial, &error, error.origin);
        } catch (const InjectedBadAlloc& error) {
            caughtNow = caughtInjected(what, Thrown::BadAlloc, error.serial, &error, error.origin);
        } catch (const ForeignFault& fault) {
            caughtNow = caughtInjected(what, Thrown::Foreign, fault.serial, &fault, fault.origin);
        } catch (const std::exception& error) {
            const bool refusal = typeid(error) == typeid(std::runtime_error) &&
                                 std::string(error.what()) == faulthost::kForbiddenEventText;
            if (refusal && injector_.fired && !injector_.caught &&
                injector_.fired->kind == Kind::ForbiddenEvent) {
                injector_.caught = true;
                caughtNow = true;
            } else {
                problem(std::string(what) + " threw " + currentException());
                unexpected = true;
            }
        } catch (...) {
            problem(std::string(what) + " threw " + currentException());
            unexpected = true;
        }
        if (!firedBefore && injector_.fired && !injector_.caught && !unexpected) {
            problem(std::string(what) + " returned normally although " +
                    faulthost::kindName(injector_.fired->kind) + " threw: the fault was swallowed");
            injector_.caught = true;  // report it once
        }
        if (caughtNow) {
            afterFault(*injector_.fired);
        }
        undoAndRedo(what);
    }

    // --- The undo calls. From a callback each is refused with a logic_error
    // and changes nothing; after every host call, also one that a fault
    // ended, the manager is idle again and takes them.

    // Calls `undo` on the active manager for each kind of registration.
    template <typename Undo>
    void forEachUndo(Undo&& undo) {
        DependencyManager& m = *active_;
        undo("unregisterObjectSource", [&] { return m.unregisterObjectSource("b", sources_[1]); },
             [&] { m.registerObjectSource("b", sources_[1]); });
        undo("unregisterUnreferencedPruner",
             [&] { return m.unregisterUnreferencedPruner("a", pruners_[0]); },
             [&] { m.registerUnreferencedPruner("a", pruners_[0]); });
        undo("unregisterChangeReporter", [&] { return m.unregisterChangeReporter(reporters_[1]); },
             [&] { m.registerChangeReporter(reporters_[1]); });
        undo("removeUpdateableNotFoundErrorHandler",
             [&] { return m.removeUpdateableNotFoundErrorHandler(handlers_[1]); },
             [&] { m.addUpdateableNotFoundErrorHandler(handlers_[1]); });
        undo("unregisterUpdateListener",
             [&] { return m.unregisterUpdateListener("c", listeners_[1]); },
             [&] { m.registerUpdateListener("c", listeners_[1]); });
    }

    void checkUndoRefused(const char* caller) {
        forEachUndo([&](const char* name, auto&& remove, auto&& add) {
            try {
                if (remove()) {
                    add();  // keeps the run going as the host meant it
                }
                problem(std::string(name) + " from " + caller + " was not refused");
            } catch (const std::logic_error&) {
            } catch (...) {
                problem(std::string(name) + " from " + caller + " threw " + currentException());
            }
        });
    }

    // Each registration undone, undone once more (there is none left) and
    // made again: the last of its kind, so the order of calls stays.
    void undoAndRedo(const char* after) {
        forEachUndo([&](const char* name, auto&& remove, auto&& add) {
            try {
                const bool first = remove();
                const bool second = remove();
                add();
                if (!first || second) {
                    problem(std::string(name) + " after " + after + " answered " +
                            (first ? "true" : "false") + " then " + (second ? "true" : "false"));
                }
            } catch (...) {
                problem(std::string(name) + " after " + after + " threw " + currentException() +
                        ": the manager is still busy");
            }
        });
    }

    bool caughtInjected(const char* what, Thrown thrown, int serial, const void* address,
                        const void* origin) {
        if (!injector_.fired || injector_.caught) {
            problem(std::string(what) + " threw an injected fault that is not the one in flight");
            return false;
        }
        const Fired& fired = *injector_.fired;
        injector_.caught = true;
        if (fired.kind == Kind::ForbiddenEvent) {
            problem(std::string(what) + ": expected the library's refusal of the forbidden event");
        }
        if (thrown != fired.thrown) {
            problem(std::string(what) + ": caught " + faulthost::thrownName(thrown) + ", but " +
                    faulthost::thrownName(fired.thrown) + " was thrown");
        }
        if (serial != fired.serial) {
            problem(std::string(what) + ": caught fault #" + std::to_string(serial) +
                    ", but #" + std::to_string(fired.serial) + " was thrown");
        }
        if (address != fired.address || origin != address) {
            problem(std::string(what) + ": caught a copy of the thrown object, not the object itself");
        }
        return true;
    }

    void afterFault(const Fired& fired) {
        const Snapshot now = snapshot(*active_);
        // With update threads the updates handed over before a listener's
        // fault finish and are recorded before the host catches it.
        const bool othersFinish = mode_ == Mode::Threads && fired.kind == Kind::NodeUpdated;
        if (atFault_ && now != *atFault_ && !othersFinish) {
            problem(std::string("the state changed between the fault in ") +
                    faulthost::kindName(fired.kind) + " and the host's catch:\n" +
                    differences(*atFault_, now));
        }
        if (fired.duringPrune) {
            checkPruningGuardReleased();
        }
        if (!fired.node) {
            return;
        }
        const std::string node = key(*fired.node);
        switch (fired.kind) {
            case Kind::Update:
            case Kind::NodeUpdated:
                checkInErrorKept(*fired.node, now);
                checkUpdatedAgain(*fired.node);
                break;
            case Kind::NodeDeleted:
                if (!contains(now.all, node)) {
                    problem(node + " was removed although a listener's nodeDeleted threw");
                }
                break;
            case Kind::EventLogger:
                if (fired.detail == "DELETE") {
                    if (!contains(now.all, node)) {
                        problem(node + " was removed although the event logger threw on DELETE");
                    }
                    break;
                }
                [[fallthrough]];
            case Kind::ObjectSource:
            case Kind::NotFoundHandler:
                // Looking the node up failed: it is stored exactly when it was
                // before, as the node it was (a replacement is discarded).
                if (contains(now.all, node) != storedAtFault_) {
                    problem(node + (storedAtFault_ ? " is gone" : " is stored") + " after " +
                            faulthost::kindName(fired.kind) + " threw while looking it up");
                }
                break;
            default:
                break;
        }
    }

    // An update or listener that threw leaves the node's in-error flag as it
    // was when the host call began, if this was the node's first update in
    // the call and the node was not created during it.
    void checkInErrorKept(const NodeInfo& node, const Snapshot& now) {
        const int i = indexOf(node);
        const FaultObject* object = objectOf(node);
        if (object == nullptr || createdInCall_.count(key(node)) != 0 ||
            object->updates != updatesAtCall_[static_cast<std::size_t>(i)] + 1) {
            return;
        }
        const bool before = contains(atCall_.inError, key(node));
        if (contains(now.inError, key(node)) != before) {
            problem(key(node) + (before ? " is no longer" : " is now") +
                    " in error although its update did not complete");
        }
    }

    // The node whose update or listener threw stays pending and unblocked:
    // the next pass updates its object once more.
    void checkUpdatedAgain(const NodeInfo& node) {
        FaultObject* object = objectOf(node);
        if (object == nullptr) {
            return;
        }
        const Snapshot now = snapshot(*active_);
        if (contains(now.blocked, key(node)) || contains(now.byDependency, key(node))) {
            problem(key(node) + " is blocked or held back after its own update threw");
        }
        const int before = object->updates;
        quiet_ = true;
        try {
            active_->refreshDependenciesAndUpdateNodes(std::vector<NodeInfo>{node});
            reported_.clear();
        } catch (...) {
            problem("the refresh after the fault threw " + currentException());
        }
        quiet_ = false;
        if (object->updates != before + 1) {
            problem("the pass after the fault updated " + key(node) + "'s object " +
                    std::to_string(object->updates - before) +
                    " times, expected once: the node did not stay pending");
        }
    }

    void checkPruningGuardReleased() {
        NodeInfo probe = info(0);
        for (const NodeInfo& stored : active_->allNodes()) {
            if (objectOf(stored) != nullptr) {
                probe = info(indexOf(stored));
                break;
            }
        }
        try {
            active_->notify(INodeListener::ModifyNode, probe);
            reported_.insert(key(probe));
        } catch (...) {
            problem("after a fault while pruning, a ModifyNode outside pruning threw " +
                    currentException() + ": the pruning guard was not released");
        }
    }

    // --- After the steps.

    void checkUsable() {
        for (const auto& object : objects_) {
            if (object) {
                object->parentRequests = 0;
            }
        }
        try {
            active_->refreshDependenciesAndUpdateNodes();
        } catch (...) {
            problem("a fault-free refresh and update threw " + currentException());
            return;
        }
        const std::vector<std::string> stored = keys(active_->allNodes());
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            const FaultObject* object = objects_[i].get();
            if (object == nullptr) {
                continue;
            }
            const int expected = contains(stored, key(object->info)) ? 1 : 0;
            if (object->parentRequests != expected) {
                problem("a fault-free refresh asked " + key(object->info) + " for its parents " +
                        std::to_string(object->parentRequests) + " times, expected " +
                        std::to_string(expected));
            }
        }
    }

    // Check 4 for the incremental modes. Such a refresh asks only the nodes
    // reported or created since the last refresh that returned, the children
    // of removed nodes and what a refresh that threw had to ask, so the
    // fault-free refresh and update is judged by what it must ask and by
    // what it leaves behind:
    //   - it succeeds, asks no object twice, and asks once every stored node
    //     reported since the last refresh that returned and every node it
    //     created;
    //   - the store is closed under the host's parent lists, and the
    //     unreferenced nodes are the stored nodes no stored node's list
    //     names: the nodes and edges a full refresh would leave;
    //   - every pending primary node is suppressed, blocked by error,
    //     suppressed by dependency or failed in its last own update: the
    //     update pass reached every node that was pending;
    // and then, every stored node reported, a refresh asks each stored
    // node's object exactly once.
    void checkUsableIncrementally() {
        resetParentRequests();
        const std::vector<std::string> before = keys(active_->allNodes());
        try {
            active_->refreshDependenciesAndUpdateNodes();
        } catch (...) {
            problem("a fault-free incremental refresh and update threw " + currentException());
            return;
        }
        const std::vector<std::string> stored = keys(active_->allNodes());
        for (const auto& object : objects_) {
            if (object == nullptr) {
                continue;
            }
            const std::string node = key(object->info);
            const bool isStored = contains(stored, node);
            const bool mustAsk =
                isStored && (reported_.count(node) != 0 || !contains(before, node));
            if (object->parentRequests > (isStored ? 1 : 0) ||
                (mustAsk && object->parentRequests != 1)) {
                problem("a fault-free incremental refresh asked " + node + " for its parents " +
                        std::to_string(object->parentRequests) + " times, expected " +
                        (mustAsk ? "once" : isStored ? "at most once" : "never") +
                        (reported_.count(node) != 0 ? " (reported since the last refresh)" : ""));
            }
        }

        std::set<std::string> named;
        for (const NodeInfo& node : asScripted(active_->allNodes())) {
            if (objectOf(node) == nullptr) {
                continue;
            }
            for (const int parent : scripted(indexOf(node)).parents) {
                if (parent < 0) {
                    continue;
                }
                const std::string name = key(info(parent));
                named.insert(name);
                if (!contains(stored, name)) {
                    problem("after a fault-free incremental refresh, " + name + ", a parent of " +
                            key(node) + ", is not stored");
                }
            }
        }
        std::set<std::string> unreferenced;
        for (const NodeInfo& node : active_->unreferencedNodes()) {
            if (node.type().empty() && node.name().empty()) {
                continue;  // a node replaced or removed since the graph recorded it
            }
            const std::string name = key(node);
            if (!contains(stored, name) || named.count(name) != 0) {
                problem("after a fault-free incremental refresh, unreferencedNodes lists " + name +
                        (contains(stored, name) ? ", which a stored node names" : ", not stored"));
            }
            unreferenced.insert(name);
        }
        for (const std::string& node : stored) {
            if (named.count(node) == 0 && unreferenced.count(node) == 0) {
                problem("after a fault-free incremental refresh, " + node +
                        ", which no stored node names, is missing from unreferencedNodes");
            }
        }

        const Snapshot now = snapshot(*active_);
        for (const NodeInfo& node : asScripted(active_->getPending())) {
            const std::string name = key(node);
            if (!node.isPrimary() || contains(now.suppressed, name) ||
                contains(now.blocked, name) || contains(now.byDependency, name)) {
                continue;
            }
            const std::optional<UpdateStatus> last = active_->getLastUpdateStatus(node);
            if (!last || (last->result & (UpdateStatus::Suppressed | UpdateStatus::Error)) == 0) {
                problem(name + " is still pending after a fault-free incremental refresh and "
                               "update, neither suppressed, blocked, held back nor failed: the "
                               "update pass did not reach it");
            }
        }

        resetParentRequests();
        try {
            for (const NodeInfo& node : asScripted(active_->allNodes())) {
                active_->notify(INodeListener::ModifyNode, node);
            }
            active_->refreshDependencies();
        } catch (...) {
            problem("reporting every node and refreshing threw " + currentException());
            return;
        }
        const std::vector<std::string> storedNow = keys(active_->allNodes());
        for (const auto& object : objects_) {
            if (object == nullptr) {
                continue;
            }
            const int expected = contains(storedNow, key(object->info)) ? 1 : 0;
            if (object->parentRequests != expected) {
                problem("with every node reported, an incremental refresh asked " +
                        key(object->info) + " for its parents " +
                        std::to_string(object->parentRequests) + " times, expected " +
                        std::to_string(expected));
            }
        }
    }

    void resetParentRequests() {
        for (const auto& object : objects_) {
            if (object) {
                object->parentRequests = 0;
            }
        }
    }

    // Every node reported modified and updated with nothing suppressed, then
    // again with the given suppressions: what is left depends only on the
    // nodes, the host's answers and the suppressions.
    static Snapshot settle(DependencyManager& manager, const std::vector<NodeInfo>& nodes,
                           const std::vector<NodeInfo>& suppressed) {
        manager.unsuppress(nodes);
        for (const NodeInfo& node : nodes) {
            manager.notify(INodeListener::ModifyNode, node);
        }
        manager.refreshDependenciesAndUpdateNodes(nodes);
        for (const NodeInfo& node : nodes) {
            manager.notify(INodeListener::ModifyNode, node);
        }
        manager.suppress(suppressed);
        manager.refreshDependenciesAndUpdateNodes();
        return snapshot(manager);
    }

    static void touchAll(DependencyManager& manager, const std::vector<NodeInfo>& nodes) {
        for (const NodeInfo& node : nodes) {
            manager.notify(INodeListener::ModifyNode, node);
        }
        manager.refreshDependenciesAndUpdateNodes("b");
        manager.refreshDependenciesAndUpdateNodes();
    }

    void samePending(const DependencyManager& expected, const DependencyManager& actual,
                     const char* what) {
        const std::vector<std::string> want = keys(expected.getPending());
        const std::vector<std::string> got = keys(actual.getPending());
        if (want != got) {
            problem(std::string(what) + " differ in getPending: expected " + joined(want) +
                    ", got " + joined(got));
        }
    }

    void checkSettlesLikeAFreshManager() {
        try {
            const std::vector<NodeInfo> nodes = asScripted(active_->allNodes());
            const std::vector<NodeInfo> suppressed = asScripted(active_->getSuppressed());
            const Snapshot settled = settle(*active_, nodes, suppressed);

            // A fresh manager is in full mode: the incremental modes must
            // settle as a full refresh does (and pending the same nodes).
            DependencyManager fresh;
            registerAll(fresh);
            const Snapshot expected = historyFree(settle(fresh, nodes, suppressed));
            if (historyFree(settled) != expected) {
                problem("settled, the manager differs from a fresh one given the same nodes:\n" +
                        differences(expected, historyFree(settled)));
            }
            if (mode_ != Mode::Full) {
                samePending(fresh, *active_, "settled, the manager and a fresh full-mode one");
            }

            const auto same = [&](const DependencyManager& manager, const char* what) {
                const Snapshot seen = snapshot(manager);
                if (seen != settled) {
                    problem(std::string(what) + " of the settled manager differs from it:\n" +
                            differences(settled, seen));
                }
                if (mode_ != Mode::Full) {
                    requireModes(manager, what);
                }
            };
            DependencyManager copy(*active_);
            same(copy, "a copy");
            DependencyManager moved(std::move(copy));
            same(moved, "a moved-to copy");
            DependencyManager assigned;
            assigned = moved;
            same(assigned, "a copy-assigned manager");
            DependencyManager target;
            target = std::move(assigned);
            same(target, "a move-assigned manager");

            DependencyManager freshCopy(fresh);
            touchAll(target, nodes);
            touchAll(freshCopy, nodes);
            const Snapshot mine = historyFree(snapshot(target));
            const Snapshot theirs = historyFree(snapshot(freshCopy));
            if (mine != theirs) {
                problem("refreshed, a copy of the manager differs from a copy of a fresh one:\n" +
                        differences(theirs, mine));
            }
            if (mode_ != Mode::Full) {
                samePending(freshCopy, target, "refreshed, a copy of the manager and of a fresh one");
            }
        } catch (...) {
            problem("settling the manager threw " + currentException());
        }
    }

    const Script& script_;
    std::optional<Plan> plan_;
    Mode mode_;
    // The nodes reported (ModifyNode or CreateNode, by the host or a
    // reporter, and returned normally) since the last refresh that returned
    // normally: an incremental refresh must ask them.
    std::set<std::string> reported_;
    Injector injector_;
    std::optional<NodeInfo> deleting_;  // the node a DeleteNode is being sent for
    std::map<std::pair<std::string, std::string>, int> index_;
    std::vector<std::unique_ptr<FaultObject>> objects_;  // by node index; null for nodes without one
    FaultSource sources_[2];
    FaultHandler handlers_[2];
    FaultLogger logger_;
    FaultListener listeners_[2];
    std::vector<Step::Item> notes_[2];  // what each reporter reports at its next call
    FaultReporter reporters_[2];
    std::set<std::string> doomed_[2];   // what each pruner removes while unreferenced
    FaultPruner pruners_[2];
    bool quiet_ = false;                // reporters and pruners do nothing
    Snapshot atCall_;                   // the state when the current host call began
    std::vector<int> updatesAtCall_;    // each object's updates when it began
    std::set<std::string> stored_;      // the store, as the event logger heard of it
    std::set<std::string> createdInCall_;
    std::optional<Snapshot> atFault_;
    bool storedAtFault_ = false;        // the fault's node was stored, by the logger's account
    // The managers come last, so they go before the objects they call.
    std::deque<std::unique_ptr<DependencyManager>> kept_;
    std::unique_ptr<DependencyManager> active_;
};

const char* opName(Op op) {
    switch (op) {
        case Op::Notify: return "notify";
        case Op::Suppress: return "suppress";
        case Op::Unsuppress: return "unsuppress";
        case Op::SuppressOne: return "suppress-one";
        case Op::UnsuppressOne: return "unsuppress-one";
        case Op::SetAnswers: return "answers";
        case Op::SetListenerAnswers: return "listener-answers";
        case Op::ArmReporter: return "reporter";
        case Op::ArmPruner: return "pruner";
        case Op::RefreshOnly: return "refreshDependencies";
        case Op::RefreshAll: return "refreshAndUpdate()";
        case Op::RefreshType: return "refreshAndUpdate(type)";
        case Op::RefreshVector: return "refreshAndUpdate(vector)";
        case Op::CopyOrMove: return "copy-or-move";
    }
    return "?";
}

}  // namespace

Script makeScript(unsigned seed) {
    Rng rng(seed);
    Script script;
    script.seed = seed;
    const int count = 6 + rng.pick(9);
    for (int i = 0; i < count; ++i) {
        ScriptedNode node;
        node.type = kTypes[rng.pick(3)];
        node.name = "n" + std::to_string(i);
        node.ghost = i > 0 && rng.chance(0.2);
        node.source = rng.pick(2);
        node.primary = rng.chance(0.8);
        node.answer = randomAnswer(rng);
        node.listenerAnswer = randomListenerAnswer(rng);
        if (!node.ghost && i > 0) {
            const int parents = rng.pick(4);
            for (int k = 0; k < parents; ++k) {
                // Mostly close below, so that chains form; sometimes anywhere.
                const int back = rng.chance(0.6) ? 1 + rng.pick(std::min(i, 3)) : 1 + rng.pick(i);
                node.parents.push_back(i - back);
            }
            if (!node.parents.empty() && rng.chance(0.15)) {
                node.parents.push_back(node.parents.front());
            }
            if (rng.chance(0.1)) {
                node.parents.push_back(-1);
            }
        }
        script.nodes.push_back(node);
    }

    std::vector<Step>& steps = script.steps;
    // Some nodes are reported before the first refresh, the last one always.
    for (int i = 0; i < count; ++i) {
        if (rng.chance(0.35) || i + 1 == count) {
            steps.push_back({Op::Notify, 0, "", {{i, rng.chance(0.5) ? 0 : 1}}});
        }
    }
    steps.push_back(armReporter(rng, count, 0));
    steps.push_back(armPruner(rng, count, rng.pick(2)));
    int refreshes = 0;
    const int length = 8 + rng.pick(8);
    for (int s = 0; s < length; ++s) {
        switch (rng.pick(16)) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
                steps.push_back(refreshStep(rng, count));
                ++refreshes;
                break;
            case 5:
            case 6:
                steps.push_back(armReporter(rng, count, rng.pick(2)));
                break;
            case 7:
                steps.push_back(armPruner(rng, count, rng.pick(2)));
                break;
            case 8: {
                Step step{Op::SetAnswers, 0, "", randomNodes(rng, count, 0.25)};
                for (Step::Item& item : step.items) {
                    item.value = randomAnswer(rng);
                }
                steps.push_back(step);
                break;
            }
            case 9: {
                Step step{Op::SetListenerAnswers, 0, "", randomNodes(rng, count, 0.25)};
                for (Step::Item& item : step.items) {
                    item.value = randomListenerAnswer(rng);
                }
                steps.push_back(step);
                break;
            }
            case 10:
                steps.push_back({rng.chance(0.6) ? Op::Suppress : Op::Unsuppress, 0, "",
                                 randomNodes(rng, count, 0.2)});
                break;
            case 11:
                steps.push_back({rng.chance(0.6) ? Op::SuppressOne : Op::UnsuppressOne, 0, "",
                                 {{rng.pick(count), 0}}});
                break;
            case 12:
            case 13:
                steps.push_back({Op::Notify, 0, "", {{randomNode(rng, count), randomEvent(rng)}}});
                break;
            default:
                steps.push_back({Op::CopyOrMove, rng.pick(7), "", {}});
                break;
        }
    }
    for (; refreshes < 3; ++refreshes) {
        steps.push_back(refreshStep(rng, count));
    }
    steps.push_back({Op::RefreshAll, 0, "", {}});
    return script;
}

std::string describe(const Script& script) {
    std::ostringstream out;
    out << "nodes (index type/name, flags, answer, listener answer, parents):\n";
    for (std::size_t i = 0; i < script.nodes.size(); ++i) {
        const ScriptedNode& node = script.nodes[i];
        out << "  " << i << " " << node.type << "/" << node.name
            << (node.ghost ? " no-object" : " source" + std::to_string(node.source))
            << (node.primary ? "" : " non-primary") << " " << node.answer << " "
            << node.listenerAnswer << " [";
        for (std::size_t p = 0; p < node.parents.size(); ++p) {
            out << (p == 0 ? "" : " ") << node.parents[p];
        }
        out << "]\n";
    }
    out << "steps (op which type [node:value ...]):\n";
    for (const Step& step : script.steps) {
        out << "  " << opName(step.op) << " " << step.which << " " << step.type << " [";
        for (std::size_t k = 0; k < step.items.size(); ++k) {
            out << (k == 0 ? "" : " ") << step.items[k].node << ":" << step.items[k].value;
        }
        out << "]\n";
    }
    return out.str();
}

const char* modeName(Mode mode) {
    switch (mode) {
        case Mode::Full: return "Full";
        case Mode::Incremental: return "Incremental";
        case Mode::IncrementalAndCutoff: return "IncrementalAndCutoff";
        case Mode::Threads: return "Threads";
    }
    return "?";
}

Outcome runScript(const Script& script, const std::optional<Plan>& plan, Mode mode) {
    Run run(script, plan, mode);
    return run.play();
}

}  // namespace faults
