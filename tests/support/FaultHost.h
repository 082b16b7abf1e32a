// Host doubles for fault injection: every callback the library makes is
// counted by kind, and the k-th callback of one chosen kind throws.
//
// A run is first made with an unarmed Injector, which only counts. Then, for
// a plan (kind, k, thrown type), the same run is repeated with the injector
// armed: the planned call throws an object that carries a serial number and
// the address it was built at, so the host can tell that what it caught is
// the very object thrown, not a copy, a slice or a translation. From the
// throw until the host catches the object, any further callback is recorded
// as a problem: the library catches nothing, so nothing may run on.
//
// The doubles call Injector::enter() before they do anything else. What the
// change reporter and the pruner do is given by the test (body functions);
// the reporter's notify calls and the pruner's forbidden event are counted
// by the test through the same injector.
#pragma once

#include <depgraph/depgraph.h>

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <new>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace faulthost {

// The callbacks that can be made to fail.
enum class Kind : int {
    ObjectSource,     // IUpdateableObjectSource::getUpdateable
    NotFoundHandler,  // IUpdateableNotFoundErrorHandler::canIgnoreNoUpdateable
    EventLogger,      // IDependencyEventLogger::logEvent
    ChangeReporter,   // IChangeReporter::reportChanges
    ReporterNotify,   // a notify made by a change reporter: it throws right after the call
    ParentInfos,      // IUpdateable::getParentInfos
    Update,           // IUpdateable::update
    NodeUpdated,      // IUpdateListener::nodeUpdated
    NodeDeleted,      // IUpdateListener::nodeDeleted
    Pruner,           // IPruneUnreferencedNodes::prune
    ForbiddenEvent,   // a pruner sends an event other than DeleteNode, which the library refuses
};
inline constexpr int kKindCount = 11;

inline const char* kindName(Kind kind) {
    static const char* const names[kKindCount] = {
        "ObjectSource", "NotFoundHandler", "EventLogger", "ChangeReporter",
        "ReporterNotify", "ParentInfos", "Update", "NodeUpdated",
        "NodeDeleted", "Pruner", "ForbiddenEvent"};
    return names[static_cast<int>(kind)];
}

// What the planned callback throws.
enum class Thrown : int { RuntimeError, LogicError, BadAlloc, Foreign };
inline constexpr int kThrownCount = 4;

inline const char* thrownName(Thrown thrown) {
    static const char* const names[kThrownCount] = {"std::runtime_error", "std::logic_error",
                                                    "std::bad_alloc", "a non-std type"};
    return names[static_cast<int>(thrown)];
}

// The text of the library's refusal of a pruner's event other than DeleteNode.
inline const char* const kForbiddenEventText =
    "DeleteNode is the only event type allowed while pruning.";

// What the planned fault was, once it fired.
struct Fired {
    Kind kind = Kind::ObjectSource;
    Thrown thrown = Thrown::RuntimeError;
    int serial = 0;
    const void* address = nullptr;  // of the thrown object (null for the library's refusal)
    std::optional<NodeInfo> node;   // the node the callback was about, when known
    std::string detail;             // the logger's event text
    bool duringPrune = false;       // thrown while a pruner ran
};

// The thrown objects. Each remembers the address it was built at and tells
// the injector; a copy keeps the original's address, so `origin == this`
// holds only for the object that the throw expression built.
class InjectedRuntimeError : public std::runtime_error {
public:
    InjectedRuntimeError(int serial, Fired& fired)
        : std::runtime_error("injected runtime_error #" + std::to_string(serial)),
          serial(serial),
          origin(this) {
        fired.address = this;
    }
    int serial;
    const void* origin;
};

class InjectedLogicError : public std::logic_error {
public:
    InjectedLogicError(int serial, Fired& fired)
        : std::logic_error("injected logic_error #" + std::to_string(serial)),
          serial(serial),
          origin(this) {
        fired.address = this;
    }
    int serial;
    const void* origin;
};

class InjectedBadAlloc : public std::bad_alloc {
public:
    InjectedBadAlloc(int serial, Fired& fired) : serial(serial), origin(this) {
        fired.address = this;
    }
    const char* what() const noexcept override { return "injected bad_alloc"; }
    int serial;
    const void* origin;
};

// Not derived from std::exception.
struct ForeignFault {
    ForeignFault(int serial, Fired& fired) : serial(serial), origin(this) { fired.address = this; }
    int serial;
    const void* origin;
};

struct Plan {
    Kind kind = Kind::ObjectSource;
    int k = 1;  // the k-th callback of `kind` throws, counting from 1
    Thrown thrown = Thrown::RuntimeError;
};

class Injector {
public:
    void arm(const Plan& plan) {
        plan_ = plan;
        armed_ = true;
    }
    void disarm() { armed_ = false; }
    // With update threads, a listener's fault lets the updates handed over
    // before it finish, with their listeners, before the host catches it.
    void letHandedOverUpdatesFinish() { finishing_ = true; }

    // Counts a callback of `kind`; throws when it is the planned one.
    void enter(Kind kind, const std::optional<NodeInfo>& node = std::nullopt,
               const std::string& detail = std::string()) {
        if (!choose(kind, node, detail)) {
            return;
        }
        Fired& f = *fired;
        switch (f.thrown) {
            case Thrown::RuntimeError:
                throw InjectedRuntimeError(f.serial, f);
            case Thrown::LogicError:
                throw InjectedLogicError(f.serial, f);
            case Thrown::BadAlloc:
                throw InjectedBadAlloc(f.serial, f);
            case Thrown::Foreign:
                throw ForeignFault(f.serial, f);
        }
    }

    // Counts a callback of `kind`; true when it is the planned one, which
    // the caller then makes fail in its own way (the forbidden event).
    bool choose(Kind kind, const std::optional<NodeInfo>& node = std::nullopt,
                const std::string& detail = std::string()) {
        // Updates may run on a manager's update threads.
        const std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (fired && !caught && !ranOn_ && !(finishing_ && fired->kind == Kind::NodeUpdated &&
                                             (kind == Kind::Update || kind == Kind::NodeUpdated))) {
            problems.push_back(std::string("a callback (") + kindName(kind) +
                               ") ran after the fault and before the host caught it");
            ranOn_ = true;  // the first one says it all
        }
        const int count = ++counts_[static_cast<std::size_t>(kind)];
        if (!armed_ || fired || kind != plan_.kind || count != plan_.k) {
            return false;
        }
        Fired f;
        f.kind = kind;
        f.thrown = plan_.thrown;
        f.serial = 1000 * (static_cast<int>(kind) + 1) + count;
        f.node = node;
        f.detail = detail;
        f.duringPrune = pruning;
        fired = f;
        if (onFire) {
            onFire();
        }
        return true;
    }

    const std::array<int, kKindCount>& counts() const { return counts_; }

    std::optional<Fired> fired;
    bool caught = false;          // the host caught the fired fault
    bool pruning = false;         // a pruner of the test is running
    std::function<void()> onFire; // called just before the planned fault is raised, `fired` set
    std::vector<std::string> problems;

private:
    std::recursive_mutex mutex_;
    bool finishing_ = false;
    Plan plan_;
    bool armed_ = false;
    bool ranOn_ = false;
    std::array<int, kKindCount> counts_{};
};

// A host object with fixed parents; its update answer and the answer its
// listeners give for it are set by the test.
struct FaultObject : IUpdateable {
    FaultObject(Injector& injector, NodeInfo info) : injector(injector), info(std::move(info)) {}

    UpdateStatus update() override {
        ++updates;
        injector.enter(Kind::Update, info);
        return answer;
    }
    std::vector<NodeInfo> getParentInfos() override {
        ++parentRequests;
        injector.enter(Kind::ParentInfos, info);
        return parents;
    }

    Injector& injector;
    NodeInfo info;
    std::vector<NodeInfo> parents;
    UpdateStatus answer{UpdateStatus::Updated, ""};
    UpdateStatus listenerAnswer;
    int updates = 0;         // calls of update(), the throwing one included
    int parentRequests = 0;  // calls of getParentInfos(), the throwing one included
};

// Serves the objects it was given, by (type, name).
class FaultSource : public IUpdateableObjectSource {
public:
    explicit FaultSource(Injector& injector) : injector_(injector) {}

    void serve(FaultObject& object) {
        objects_[{object.info.type(), object.info.name()}] = &object;
    }

    IUpdateable* getUpdateable(const NodeInfo& node) override {
        injector_.enter(Kind::ObjectSource, NodeInfo(node.type(), node.name()));
        const auto it = objects_.find({node.type(), node.name()});
        return it == objects_.end() ? nullptr : it->second;
    }

private:
    Injector& injector_;
    std::map<std::pair<std::string, std::string>, FaultObject*> objects_;
};

class FaultHandler : public IUpdateableNotFoundErrorHandler {
public:
    FaultHandler(Injector& injector, std::function<bool(const NodeInfo&)> accepts)
        : injector_(injector), accepts_(std::move(accepts)) {}

    bool canIgnoreNoUpdateable(const NodeInfo& node) const override {
        injector_.enter(Kind::NotFoundHandler, NodeInfo(node.type(), node.name()));
        return accepts_(node);
    }

private:
    Injector& injector_;
    std::function<bool(const NodeInfo&)> accepts_;
};

// Tells `heard` of every event it accepted (not of the one it throws on).
class FaultLogger : public IDependencyEventLogger {
public:
    FaultLogger(Injector& injector,
                std::function<void(const std::string&, const NodeInfo&)> heard)
        : injector_(injector), heard_(std::move(heard)) {}

    void logEvent(const std::string& event, const std::string& type,
                  const std::string& name) override {
        injector_.enter(Kind::EventLogger, NodeInfo(type, name), event);
        heard_(event, NodeInfo(type, name));
    }

private:
    Injector& injector_;
    std::function<void(const std::string&, const NodeInfo&)> heard_;
};

// Answers nodeUpdated with the object's listenerAnswer. A deletion of a node
// without an object names no node; `deleting` then tells which one it is.
class FaultListener : public IUpdateListener {
public:
    FaultListener(Injector& injector, const std::optional<NodeInfo>& deleting)
        : injector_(injector), deleting_(deleting) {}

    UpdateStatus nodeUpdated(IUpdateable* object) override {
        auto* own = dynamic_cast<FaultObject*>(object);
        injector_.enter(Kind::NodeUpdated,
                        own != nullptr ? std::optional<NodeInfo>(own->info) : std::nullopt);
        return own != nullptr ? own->listenerAnswer : UpdateStatus();
    }
    void nodeDeleted(IUpdateable* object) override {
        auto* own = dynamic_cast<FaultObject*>(object);
        injector_.enter(Kind::NodeDeleted,
                        own != nullptr ? std::optional<NodeInfo>(own->info) : deleting_);
    }

private:
    Injector& injector_;
    const std::optional<NodeInfo>& deleting_;
};

class FaultReporter : public IChangeReporter {
public:
    FaultReporter(Injector& injector, std::function<void()> body)
        : injector_(injector), body_(std::move(body)) {}

    void reportChanges() const override {
        injector_.enter(Kind::ChangeReporter);
        body_();
    }

private:
    Injector& injector_;
    std::function<void()> body_;
};

// Runs `forbidden` instead of its body when the injector picks this call for
// the forbidden event; `forbidden` is expected to throw.
class FaultPruner : public IPruneUnreferencedNodes {
public:
    FaultPruner(Injector& injector, std::function<bool()> body, std::function<void()> forbidden)
        : injector_(injector), body_(std::move(body)), forbidden_(std::move(forbidden)) {}

    bool prune() override {
        struct Pruning {
            explicit Pruning(bool& flag) : flag(flag) { flag = true; }
            ~Pruning() { flag = false; }
            bool& flag;
        } pruning(injector_.pruning);
        injector_.enter(Kind::Pruner);
        if (injector_.choose(Kind::ForbiddenEvent)) {
            forbidden_();
            return false;
        }
        return body_();
    }

private:
    Injector& injector_;
    std::function<bool()> body_;
    std::function<void()> forbidden_;
};

}  // namespace faulthost
