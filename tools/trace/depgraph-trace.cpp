// depgraph-trace: runs random host scenarios against the library and writes
// everything a host can observe, in order, to standard output.
//
//   depgraph-trace <first seed> <count> [dump file]
//
// Each scenario builds a random graph over a few types (objects missing and
// accepted by a not-found handler, implementation parents, the odd cycle),
// registers sources, listeners, pruners, change reporters that call notify,
// handlers and an event logger, and then runs a random sequence of
// operations: notify with every event, suppress and unsuppress, every
// refresh form, every query, copies, moves, assignments and destruction of
// managers, late registrations and setLogger. Clients answer at random, call
// back into the manager and throw now and then.
//
// Written for every scenario: each callback with its arguments and answer,
// every event, every exception's text, every query result (the DOT picture
// included), every log record
// (verbosity 5 in about half of the scenarios) and every record appended to
// the dump file. Addresses in log records are replaced by the name of the
// host object they belong to, or by "<node>" for the library's own records,
// so that two builds of the library give the same text when they behave the
// same. Comparing the output of two builds for the same seeds is the check.
#include <depgraph/depgraph.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Host;

// Everything observable goes here, one line per record.
std::ostringstream trace;

// Every random choice of a scenario comes from one engine, so the seed alone fixes the sequence of
// draws. Adding, removing or reordering a single draw changes everything that follows it in the
// scenario. The numbers are reduced by hand because the standard fixes the output of mt19937_64
// but leaves the results of its distributions to each library.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : engine_(seed) {}
    // Returns 0 to n - 1. For n of zero or less it returns 0 without drawing, so such a call does
    // not advance the sequence.
    int below(int n) { return n <= 0 ? 0 : static_cast<int>(engine_() % static_cast<std::uint64_t>(n)); }
    // Draws one number even for 0 percent, which never succeeds, or 100, which always does.
    // Changing a percentage therefore does not shift the draws by itself.
    bool chance(int percent) { return below(100) < percent; }

private:
    std::mt19937_64 engine_;
};

// A non-primary implementation a/n3 comes out as "a/n3~np~impl"; a plain primary node is just
// "a/n3".
std::string infoText(const NodeInfo& info) {
    std::string text = info.type() + "/" + info.name();
    if (!info.isPrimary()) {
        text += "~np";
    }
    if (info.isImplementation()) {
        text += "~impl";
    }
    return text;
}

std::string listText(const std::vector<NodeInfo>& infos) {
    std::string text = "[";
    for (std::size_t i = 0; i < infos.size(); ++i) {
        text += (i ? " " : "") + infoText(infos[i]);
    }
    return text + "]";
}

// The graph node the host supplies. Its parent list is filled once by runScenario and stays the
// same afterwards. The two overrides are defined after Host because they call its members.
struct Object : IUpdateable {
    Host* host = nullptr;
    std::string label;
    std::vector<NodeInfo> parents;
    UpdateStatus update() override;
    std::vector<NodeInfo> getParentInfos() override;
};

// The state of one scenario, shared by all clients through a plain pointer. It has to outlive them
// and the managers that call them.
struct Host {
    Rng rng;
    std::vector<std::string> types{"a", "b", "c"};
    int namesPerType = 6;
    // Keyed by type and name. Holding the objects by pointer keeps their addresses fixed, which
    // the keys of labels and the pointers handed out by Source depend on.
    std::map<std::pair<std::string, std::string>, std::unique_ptr<Object>> objects;
    std::map<const void*, std::string> labels;   // host object -> its name
    // Held by pointer so that growing the vector, as a copy or move operation does, leaves
    // references to the managers valid.
    std::vector<std::unique_ptr<DependencyManager>> managers;
    // Null between operations and while managers are copied, moved, assigned or destroyed.
    // Callbacks test it before they call back, so they do not enter a manager that is being built
    // or torn down.
    DependencyManager* current = nullptr;        // the manager of the operation running
    int throwPercent = 3;
    int reentryPercent = 4;
    int depth = 0;                               // nested callbacks

    explicit Host(std::uint64_t seed) : rng(seed) {}

    NodeInfo randomInfo(bool allowImplementation) {
        const std::string& type = types[rng.below(static_cast<int>(types.size()))];
        // Draws from two more names than there are objects: with namesPerType 6 the result is n0
        // to n7, and n6 and n7 have no Object behind them. This is how operations come to name
        // missing nodes.
        const std::string name = "n" + std::to_string(rng.below(namesPerType + 2));
        return NodeInfo(type, name, !rng.chance(15), allowImplementation && rng.chance(5));
    }

    std::string objectName(const IUpdateable* object) const {
        if (object == nullptr) {
            return "null";
        }
        const auto found = labels.find(object);
        return found == labels.end() ? "?" : found->second;
    }

    // Maybe throws, from a callback of the given kind.
    void maybeThrow(const char* kind) {
        if (!rng.chance(throwPercent)) {
            return;
        }
        // The record is written before the throw, so it appears even if the library swallows the
        // exception. The int covers exceptions that do not derive from std::exception.
        switch (rng.below(3)) {
            case 0:
                trace << "  throw runtime_error from " << kind << "\n";
                throw std::runtime_error(std::string("host failure in ") + kind);
            case 1:
                trace << "  throw logic_error from " << kind << "\n";
                throw std::logic_error(std::string("host logic in ") + kind);
            default:
                trace << "  throw int from " << kind << "\n";
                throw 42;
        }
    }

    // Maybe calls back into the running manager with a random event.
    void maybeReenter(const char* kind) {
        // The random draw comes last and is skipped when there is no current manager or the
        // nesting is too deep. Depth 0, 1 and 2 may go deeper, so at most three notify calls made
        // here are open at once.
        if (current == nullptr || depth > 2 || !rng.chance(reentryPercent)) {
            return;
        }
        const int event = rng.below(4);
        const NodeInfo info = randomInfo(true);
        trace << "  " << kind << " calls notify " << event << " " << infoText(info) << "\n";
        ++depth;
        // Nothing may escape from here: depth has to come down again, and the outer callback has
        // to carry on to its own answer whatever the nested call did.
        try {
            current->notify(static_cast<INodeListener::Event>(event), info);
            trace << "  nested notify returned\n";
        } catch (const std::exception& e) {
            trace << "  nested notify threw: " << e.what() << "\n";
        } catch (...) {
            trace << "  nested notify threw a non-std exception\n";
        }
        --depth;
    }

    UpdateStatus randomStatus() {
        // Repetition sets the weights: result 1 comes up in four of ten draws, each other value in
        // one of ten. The bound passed to below has to match the length of the table.
        static const int results[] = {0, 1, 1, 1, 1, 3, 4, 5, 8, 9};
        const int result = results[rng.below(10)];
        std::string message = rng.chance(40) ? "m" + std::to_string(rng.below(100)) : "";
        return UpdateStatus(result, message);
    }
};

std::string statusText(const UpdateStatus& status) {
    return std::to_string(status.result) + " '" + status.message + "'";
}

// The answer is drawn last. When the nested call has been made and maybeThrow throws, the trace
// shows the update line without a following "->" line.
UpdateStatus Object::update() {
    trace << "  update " << label << "\n";
    host->maybeReenter("update");
    host->maybeThrow("update");
    UpdateStatus status = host->randomStatus();
    trace << "   -> " << statusText(status) << "\n";
    return status;
}

// The list is traced before anything can throw, so the record shows what would have been returned
// even if the library receives an exception instead.
std::vector<NodeInfo> Object::getParentInfos() {
    trace << "  getParentInfos " << label << " -> " << listText(parents) << "\n";
    host->maybeReenter("getParentInfos");
    host->maybeThrow("getParentInfos");
    return parents;
}

struct Source : IUpdateableObjectSource {
    Host* host;
    std::string id;
    // Compared with a hash of the source id and node name modulo 100. The sources are built with
    // 60, 80 and 100, so the last one serves every object that exists, while the others each leave
    // out a fixed set of names. The type is not hashed, so a/n3 and b/n3 are treated alike. The
    // hash differs between standard libraries, so traces compare only between builds that use the
    // same one.
    int servePercent;
    Source(Host* h, std::string i, int p) : host(h), id(std::move(i)), servePercent(p) {}
    IUpdateable* getUpdateable(const NodeInfo& node) override {
        // Only type and name take part in the lookup; the primary and implementation flags of the
        // request do not influence which object is found.
        const auto found = host->objects.find({node.type(), node.name()});
        IUpdateable* object = nullptr;
        // Deterministic per name, so that a node keeps its object.
        if (found != host->objects.end() &&
            (std::hash<std::string>()(id + node.name()) % 100) < static_cast<std::size_t>(servePercent)) {
            object = found->second.get();
        }
        trace << "  source " << id << " " << infoText(node) << " -> " << host->objectName(object)
              << "\n";
        host->maybeThrow("source");
        return object;
    }
};

// The answer is drawn afresh on each call rather than fixed per node, so a node refused once may
// be accepted the next time.
struct Handler : IUpdateableNotFoundErrorHandler {
    Host* host;
    std::string id;
    Handler(Host* h, std::string i) : host(h), id(std::move(i)) {}
    bool canIgnoreNoUpdateable(const NodeInfo& node) const override {
        const bool ignore = host->rng.chance(85);
        trace << "  handler " << id << " " << infoText(node) << " -> " << ignore << "\n";
        host->maybeThrow("handler");
        return ignore;
    }
};

struct Listener : IUpdateListener {
    Host* host;
    std::string id;
    Listener(Host* h, std::string i) : host(h), id(std::move(i)) {}
    UpdateStatus nodeUpdated(IUpdateable* object) override {
        trace << "  nodeUpdated " << id << " " << host->objectName(object) << "\n";
        host->maybeReenter("nodeUpdated");
        host->maybeThrow("nodeUpdated");
        // Four answers in five are the default status; the rest come from the same table that
        // update uses.
        UpdateStatus status = host->rng.chance(80) ? UpdateStatus() : host->randomStatus();
        trace << "   -> " << statusText(status) << "\n";
        return status;
    }
    void nodeDeleted(IUpdateable* object) override {
        trace << "  nodeDeleted " << id << " " << host->objectName(object) << "\n";
        host->maybeThrow("nodeDeleted");
    }
};

struct Reporter : IChangeReporter {
    Host* host;
    std::string id;
    Reporter(Host* h, std::string i) : host(h), id(std::move(i)) {}
    void reportChanges() const override {
        trace << "  reportChanges " << id << "\n";
        host->maybeThrow("reporter");
        const int reports = host->rng.below(4);
        // current is tested before each report. Unlike maybeReenter, this loop catches nothing and
        // does not look at depth: an exception from notify leaves reportChanges, drops the
        // remaining reports and reaches the library.
        for (int i = 0; i < reports && host->current != nullptr; ++i) {
            const int event = host->rng.below(4);
            const NodeInfo info = host->randomInfo(true);
            trace << "  report " << event << " " << infoText(info) << "\n";
            host->current->notify(static_cast<INodeListener::Event>(event), info);
        }
    }
};

struct Pruner : IPruneUnreferencedNodes {
    Host* host;
    std::string id;
    Pruner(Host* h, std::string i) : host(h), id(std::move(i)) {}
    bool prune() override {
        trace << "  prune " << id << "\n";
        host->maybeThrow("pruner");
        if (host->current == nullptr) {
            return false;
        }
        // The pruner keeps its own list, because the notify calls in the loop below may change the
        // graph the list was taken from. The query by type asks for the first type, whatever type
        // this pruner was registered for.
        const std::vector<NodeInfo> candidates =
            host->rng.chance(50) ? host->current->unreferencedNodes()
                                 : host->current->unreferencedNodesOfType(host->types[0]);
        trace << "  candidates " << listText(candidates) << "\n";
        bool removed = false;
        for (const NodeInfo& candidate : candidates) {
            if (host->rng.chance(30)) {
                // About one chosen candidate in twenty is sent as ModifyNode instead of
                // DeleteNode. Both count as removed once notify has returned.
                const bool forbidden = host->rng.chance(5);
                trace << "  prune sends " << (forbidden ? "ModifyNode " : "DeleteNode ")
                      << infoText(candidate) << "\n";
                host->current->notify(forbidden ? INodeListener::ModifyNode
                                                : INodeListener::DeleteNode,
                                      candidate);
                removed = true;
            }
        }
        // One answer in ten is the opposite of what happened, so the library also meets a pruner
        // that claims work it did not do or hides work it did.
        const bool answer = host->rng.chance(10) ? !removed : removed;
        trace << "   -> " << answer << "\n";
        return answer;
    }
};

struct EventLogger : IDependencyEventLogger {
    Host* host;
    std::string id;
    EventLogger(Host* h, std::string i) : host(h), id(std::move(i)) {}
    void logEvent(const std::string& event, const std::string& type,
                  const std::string& name) override {
        trace << "  event " << id << " " << event << " " << type << "/" << name << "\n";
        // The event is already in the trace at this point, so a throwing logger still shows which
        // event it was given.
        host->maybeThrow("logger");
    }
};

// Replaces the addresses in a log line: host objects by their names, the
// library's own addresses by "<node>".
std::string normalise(const Host& host, const std::string& line) {
    // With an object labelled a/n1 at 0x7f10, the line "add 0x7f10, 0x88" becomes "add <a/n1>,
    // <node>". Only graph objects are entered in labels, so the address of any other client also
    // becomes "<node>".
    std::string out;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t found = line.find("0x", at);
        if (found == std::string::npos) {
            out.append(line, at, std::string::npos);
            break;
        }
        out.append(line, at, found - at);
        std::size_t end = found + 2;
        // The cast is required: isxdigit is undefined for negative values, which a plain char may
        // hold.
        while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line[end]))) {
            ++end;
        }
        const void* address =
            reinterpret_cast<const void*>(std::strtoull(line.substr(found, end - found).c_str(), nullptr, 16));
        const auto label = host.labels.find(address);
        out += label == host.labels.end() ? "<node>" : "<" + label->second + ">";
        at = end;
    }
    return out;
}

// The library's logger writes here through the pointer set in runScenario. It is global so that
// the pointer stays valid between scenarios.
std::ostringstream logCapture;

// Takes what was logged since the last call and empties the buffer. Log records thus follow all
// the callback records of an operation instead of being interleaved with them.
void flushLog(const Host& host) {
    const std::string text = logCapture.str();
    logCapture.str("");
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        trace << "  log " << normalise(host, line) << "\n";
    }
}

std::string dumpPath;

// Copies the dump file into the trace and then truncates it, so that the next call sees only what
// was appended since. Without a path on the command line it does nothing.
void flushDump() {
    if (dumpPath.empty()) {
        return;
    }
    std::ifstream in(dumpPath);
    if (!in) {
        return;
    }
    std::string line;
    while (std::getline(in, line)) {
        trace << "  dump " << line << "\n";
    }
    in.close();
    std::ofstream(dumpPath, std::ios::trunc).close();
}

// Owns every client of a scenario. The managers are handed references and pointers to these, so
// none may be moved or freed while a manager still exists.
struct Clients {
    std::vector<std::unique_ptr<Source>> sources;
    std::vector<std::unique_ptr<Handler>> handlers;
    std::vector<Listener> listeners;  // one block: ascending addresses in index order
    std::vector<std::unique_ptr<Reporter>> reporters;
    std::vector<std::unique_ptr<Pruner>> pruners;
    std::vector<std::unique_ptr<EventLogger>> loggers;
};

// Each record is written after its call has returned, so a registration that throws leaves no
// register line. Picks may repeat, so the same client can be registered again for the same type.
void registerSomething(Host& host, Clients& clients, DependencyManager& manager) {
    const std::string& type = host.types[host.rng.below(static_cast<int>(host.types.size()))];
    switch (host.rng.below(6)) {
        case 0:
            manager.registerObjectSource(type, *clients.sources[host.rng.below(static_cast<int>(clients.sources.size()))]);
            trace << " register source for " << type << "\n";
            break;
        case 1:
            manager.addUpdateableNotFoundErrorHandler(*clients.handlers[host.rng.below(static_cast<int>(clients.handlers.size()))]);
            trace << " register handler\n";
            break;
        case 2:
            manager.registerUpdateListener(type, clients.listeners[host.rng.below(static_cast<int>(clients.listeners.size()))]);
            trace << " register listener for " << type << "\n";
            break;
        case 3:
            manager.registerChangeReporter(*clients.reporters[host.rng.below(static_cast<int>(clients.reporters.size()))]);
            trace << " register reporter\n";
            break;
        case 4:
            manager.registerUnreferencedPruner(type, *clients.pruners[host.rng.below(static_cast<int>(clients.pruners.size()))]);
            trace << " register pruner for " << type << "\n";
            break;
        default: {
            // One value more than there are loggers: 0 stands for no logger, and 1 to 3 select E0
            // to E2.
            const int pick = host.rng.below(static_cast<int>(clients.loggers.size()) + 1);
            manager.setLogger(pick == 0 ? nullptr : clients.loggers[pick - 1].get());
            trace << " set logger " << pick << "\n";
            break;
        }
    }
}

void query(Host& host, DependencyManager& manager) {
    switch (host.rng.below(10)) {
        case 0: trace << " allNodes " << listText(manager.allNodes()) << "\n"; break;
        case 1: {
            const std::string& type = host.types[host.rng.below(static_cast<int>(host.types.size()))];
            trace << " nodesOfType " << type << " " << listText(manager.nodesOfType(type)) << "\n";
            break;
        }
        case 2: trace << " getInError " << listText(manager.getInError()) << "\n"; break;
        case 3: trace << " getBlockedByError " << listText(manager.getBlockedByError()) << "\n"; break;
        case 4: trace << " getSuppressed " << listText(manager.getSuppressed()) << "\n"; break;
        case 5:
            trace << " getSuppressedByDependency " << listText(manager.getSuppressedByDependency())
                  << "\n";
            break;
        case 6: trace << " unreferencedNodes " << listText(manager.unreferencedNodes()) << "\n"; break;
        case 7: {
            // One query in five asks with an empty type name.
            const std::string type = host.rng.chance(80) ? host.types[host.rng.below(3)] : std::string();
            trace << " unreferencedNodesOfType '" << type << "' "
                  << listText(manager.unreferencedNodesOfType(type)) << "\n";
            break;
        }
        case 8: {
            std::ostringstream dot;
            manager.writeDot(dot);
            std::istringstream lines(dot.str());
            std::string line;
            trace << " writeDot\n";
            while (std::getline(lines, line)) {
                trace << "  dot " << line << "\n";
            }
            break;
        }
        default:
            // Takes five lists within one record, so a difference between builds shows whether the
            // lists still agree with each other.
            trace << " all queries " << listText(manager.allNodes()) << listText(manager.getInError())
                  << listText(manager.getBlockedByError()) << listText(manager.getSuppressed())
                  << listText(manager.getSuppressedByDependency()) << "\n";
            break;
    }
}

// Out of 100 operations about 18 are notify, 8 suppress or unsuppress, 8 a plain refresh, 28 a
// refresh with updates, 16 queries, 6 registrations and 16 changes to the managers themselves. The
// first record is written without a line break, and each branch completes that line.
void runOperation(Host& host, Clients& clients) {
    auto& managers = host.managers;
    if (managers.empty()) {
        managers.push_back(std::make_unique<DependencyManager>());
        trace << "op new manager\n";
        return;
    }
    const int index = host.rng.below(static_cast<int>(managers.size()));
    DependencyManager& manager = *managers[index];
    host.current = &manager;
    trace << "op on manager " << index << ":";
    const int kind = host.rng.below(100);
    if (kind < 18) {
        // Event 3 is drawn once in ten times, while 0 to 2 share the rest equally. Callbacks that
        // call notify pick all four evenly.
        const int event = host.rng.below(10) == 0 ? 3 : host.rng.below(3);
        const NodeInfo info = host.randomInfo(true);
        trace << " notify " << event << " " << infoText(info) << "\n";
        manager.notify(static_cast<INodeListener::Event>(event), info);
    } else if (kind < 26) {
        const bool on = host.rng.chance(60);
        if (host.rng.chance(50)) {
            const NodeInfo info = host.randomInfo(false);
            trace << (on ? " suppress " : " unsuppress ") << infoText(info) << "\n";
            on ? manager.suppress(info) : manager.unsuppress(info);
        } else {
            std::vector<NodeInfo> infos;
            // The length is drawn once, in the initialiser, and gives none to three infos. Empty
            // lists and duplicates are passed on as they are.
            for (int i = host.rng.below(4); i > 0; --i) {
                infos.push_back(host.randomInfo(false));
            }
            trace << (on ? " suppress " : " unsuppress ") << listText(infos) << "\n";
            on ? manager.suppress(infos) : manager.unsuppress(infos);
        }
    } else if (kind < 34) {
        trace << " refreshDependencies\n";
        manager.refreshDependencies();
    } else if (kind < 50) {
        trace << " refreshDependenciesAndUpdateNodes()\n";
        manager.refreshDependenciesAndUpdateNodes();
    } else if (kind < 56) {
        // "zz" is not among the host's types, so it reaches the library as a type nothing was
        // registered for.
        const std::string type = host.rng.chance(85) ? host.types[host.rng.below(3)] : "zz";
        trace << " refreshDependenciesAndUpdateNodes(" << type << ")\n";
        manager.refreshDependenciesAndUpdateNodes(type);
    } else if (kind < 62) {
        std::vector<NodeInfo> infos;
        for (int i = host.rng.below(4); i > 0; --i) {
            infos.push_back(host.randomInfo(false));
        }
        trace << " refreshDependenciesAndUpdateNodes(" << listText(infos) << ")\n";
        manager.refreshDependenciesAndUpdateNodes(infos);
    } else if (kind < 78) {
        query(host, manager);
    } else if (kind < 84) {
        registerSomething(host, clients, manager);
    } else {
        // From here on a manager may be half built or gone, so callbacks must not find one to
        // call.
        host.current = nullptr;
        const int other = host.rng.below(static_cast<int>(managers.size()));
        switch (host.rng.below(6)) {
            case 0:
                trace << " copy\n";
                managers.push_back(std::make_unique<DependencyManager>(manager));
                break;
            case 1:
                trace << " move\n";
                // The moved-from manager stays in the list, and later operations may pick it like
                // any other.
                managers.push_back(std::make_unique<DependencyManager>(std::move(manager)));
                break;
            case 2:
                trace << " copy-assign from " << other << "\n";
                // other may equal index, so assigning a manager to itself occurs here and in the
                // move below.
                manager = *managers[other];
                break;
            case 3:
                trace << " move-assign from " << other << "\n";
                manager = std::move(*managers[other]);
                break;
            case 4:
                // The last manager is kept, so there is always one to operate on. Erasing shifts
                // the indices of the managers behind it, which affects how later records name
                // them.
                if (managers.size() > 1) {
                    trace << " destroy\n";
                    managers.erase(managers.begin() + index);
                } else {
                    trace << " keep\n";
                }
                break;
            default:
                trace << " new\n";
                managers.push_back(std::make_unique<DependencyManager>());
                break;
        }
    }
}

// The host is declared before the clients and so outlives them. Logging, environment and sizes are
// set before the first manager is built, and the graph is complete before any operation runs.
void runScenario(std::uint64_t seed) {
    Host host(seed);
    Clients clients;
    trace << "=== scenario " << seed << "\n";

    const bool logOn = host.rng.chance(50);
    kernel::logging::Logger::s_initialized = logOn;
    kernel::logging::Logger::s_verbosity = logOn ? 5 : 0;
    kernel::logging::Logger::s_output = &logCapture;
    // The draw happens only when a dump path was given. The same seed therefore yields a different
    // scenario with and without a dump file, and two builds must be run the same way to be
    // compared.
    const bool dumpOn = !dumpPath.empty() && host.rng.chance(50);
    if (dumpOn) {
        setenv("ZEB_DEPMGR_DAG_DUMPFILE", dumpPath.c_str(), 1);
    } else {
        unsetenv("ZEB_DEPMGR_DAG_DUMPFILE");
    }
    host.namesPerType = 3 + host.rng.below(6);
    host.throwPercent = host.rng.below(4);
    host.reentryPercent = host.rng.below(6);
    const int cyclePercent = host.rng.below(3) == 0 ? 10 : 0;

    // Objects: a random DAG over a hidden total order, the odd back edge.
    std::vector<std::pair<std::string, std::string>> keys;
    for (const std::string& type : host.types) {
        for (int i = 0; i < host.namesPerType; ++i) {
            keys.emplace_back(type, "n" + std::to_string(i));
        }
    }
    // A Fisher-Yates shuffle on the scenario's own engine, since std::shuffle may order the same
    // input differently in another library. The shuffled position becomes the hidden order of the
    // graph.
    for (std::size_t i = keys.size(); i > 1; --i) {
        std::swap(keys[i - 1], keys[host.rng.below(static_cast<int>(i))]);
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto object = std::make_unique<Object>();
        object->host = &host;
        object->label = keys[i].first + "/" + keys[i].second;
        const int parentCount = host.rng.below(4);
        for (int p = 0; p < parentCount && i > 0; ++p) {
            // A normal parent lies earlier in the order, which alone cannot form a cycle. For i =
            // 4 of 18 keys it is one of 0 to 3; the back edge takes one of 4 to 17, which includes
            // the object itself. The same parent may be drawn twice.
            const std::size_t parent = host.rng.chance(cyclePercent)
                                           ? i + static_cast<std::size_t>(host.rng.below(static_cast<int>(keys.size() - i)))
                                           : static_cast<std::size_t>(host.rng.below(static_cast<int>(i)));
            object->parents.emplace_back(keys[parent].first, keys[parent].second, !host.rng.chance(20),
                                         host.rng.chance(5));
        }
        if (host.rng.chance(5)) {
            // A parent no source knows: created on the way or refused.
            object->parents.emplace_back(host.types[host.rng.below(3)], "ghost" + std::to_string(host.rng.below(2)));
        }
        // Has to come before the move below, which leaves the pointer null.
        host.labels[object.get()] = object->label;
        host.objects[keys[i]] = std::move(object);
    }

    for (int i = 0; i < 3; ++i) {
        clients.sources.push_back(std::make_unique<Source>(&host, "S" + std::to_string(i), 60 + 20 * i));
        clients.handlers.push_back(std::make_unique<Handler>(&host, "H" + std::to_string(i)));
        clients.reporters.push_back(std::make_unique<Reporter>(&host, "R" + std::to_string(i)));
        clients.pruners.push_back(std::make_unique<Pruner>(&host, "P" + std::to_string(i)));
        clients.loggers.push_back(std::make_unique<EventLogger>(&host, "E" + std::to_string(i)));
    }
    // Listeners are called in address order: one block keeps that order the
    // order of their names, whatever else the heap holds.
    clients.listeners.reserve(3);
    for (int i = 0; i < 3; ++i) {
        clients.listeners.emplace_back(&host, "L" + std::to_string(i));
    }

    host.managers.push_back(std::make_unique<DependencyManager>());
    DependencyManager& first = *host.managers.front();
    host.current = &first;
    for (const std::string& type : host.types) {
        // Each type has at least one source. The optional second draw may pick the same source
        // again.
        first.registerObjectSource(type, *clients.sources[host.rng.below(3)]);
        if (host.rng.chance(40)) {
            first.registerObjectSource(type, *clients.sources[host.rng.below(3)]);
        }
    }
    if (host.rng.chance(95)) {
        first.addUpdateableNotFoundErrorHandler(*clients.handlers[0]);
    }
    first.setLogger(clients.loggers[0].get());
    for (int i = host.rng.below(3); i > 0; --i) {
        first.registerUpdateListener(host.types[host.rng.below(3)], clients.listeners[host.rng.below(3)]);
    }
    for (int i = host.rng.below(3); i > 0; --i) {
        first.registerChangeReporter(*clients.reporters[host.rng.below(3)]);
    }
    for (int i = host.rng.below(3); i > 0; --i) {
        first.registerUnreferencedPruner(host.types[host.rng.below(3)], *clients.pruners[host.rng.below(3)]);
    }

    const int operations = 10 + host.rng.below(40);
    for (int op = 0; op < operations; ++op) {
        // An exception ends only the operation that raised it. The scenario goes on with the same
        // managers, so what the library does after a failure is traced too.
        try {
            runOperation(host, clients);
            trace << " returned\n";
        } catch (const std::exception& e) {
            trace << " threw: " << e.what() << "\n";
        } catch (const int value) {
            trace << " threw int " << value << "\n";
        }
        // Cleared after success and failure alike, since an exception skips the rest of
        // runOperation.
        host.current = nullptr;
        flushLog(host);
        flushDump();
    }
    // The managers have to go while the clients still exist; left to the end of the function, the
    // clients would be destroyed first. The two flushes after this pick up whatever the
    // destructors logged or dumped.
    host.managers.clear();
    flushLog(host);
    flushDump();
    trace << "=== end " << seed << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: depgraph-trace <first seed> <count> [dump file]\n";
        return 2;
    }
    const std::uint64_t first = std::strtoull(argv[1], nullptr, 10);
    const std::uint64_t count = std::strtoull(argv[2], nullptr, 10);
    if (argc > 3) {
        dumpPath = argv[3];
        // Creates or empties the file, so that content from an earlier run does not appear in the
        // first scenario.
        std::ofstream(dumpPath, std::ios::trunc).close();
    }
    // First seed 5 and count 3 run seeds 5, 6 and 7. Each scenario is written out and cleared
    // before the next, so only one is held in memory and a seed can be run again on its own.
    for (std::uint64_t seed = first; seed < first + count; ++seed) {
        runScenario(seed);
        std::cout << trace.str();
        trace.str("");
    }
    return 0;
}
