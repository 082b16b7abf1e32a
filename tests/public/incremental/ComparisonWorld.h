// One host "world" for comparing two managers on the same host scenario.
//
// The host's truth (which objects exist, their parent lists and their
// answers) is a HostModel that the scenario changes between host calls. A
// World is one complete host built over that model: its own objects, two
// object sources, two update listeners, two change reporters, two pruners,
// an event logger and its own dump file, registered with one manager (and
// the copies the scenario continues with). Two Worlds over one model give
// two managers the very same host; everything the host sees of its manager
// is recorded in the World's Trace.
//
// A World can be given a Skew: a host that differs from the model in one
// way, so that a test can show that the comparison tells such worlds apart.
#pragma once

#include <depgraph/depgraph.h>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace incremental {

inline const char* const kTypes[] = {"a", "b", "c"};
constexpr int kTypeCount = 3;

// One object the host may have, and what it answers.
struct HostNode {
    std::string type;
    std::string name;
    bool primary = true;  // the flag every NodeInfo naming it carries
    bool served = true;   // a source supplies its object
    std::vector<int> parents;
    UpdateStatus answer{UpdateStatus::Updated, ""};
    UpdateStatus listenerAnswer;
};

class HostModel {
public:
    std::vector<HostNode> nodes;

    // Builds the name index; call once the nodes are in place.
    void index();
    int size() const { return static_cast<int>(nodes.size()); }
    const HostNode& at(int i) const { return nodes[static_cast<std::size_t>(i)]; }
    HostNode& at(int i) { return nodes[static_cast<std::size_t>(i)]; }
    NodeInfo info(int i) const { return NodeInfo(at(i).type, at(i).name, at(i).primary); }
    std::string key(int i) const { return at(i).type + "/" + at(i).name; }
    // -1 when the host has no such node.
    int indexOf(const std::string& type, const std::string& name) const;
    std::vector<NodeInfo> parentInfos(int i) const;
    // The nodes whose parent lists name `i`.
    std::vector<int> childrenOf(int i) const;
    // Whether `ancestor` is reached from `node` through parent lists.
    bool reaches(int node, int ancestor) const;

private:
    std::map<std::pair<std::string, std::string>, int> index_;
};

// How a World's host differs from the model (for testing the comparison).
enum class Skew {
    None,
    ExtraParent,    // the last node also names the first one as a parent
    ErrorAnswers,   // every third node's object answers Error
    DroppedReports, // the change reporters drop the ModifyNode reports
};

// What the host saw of its manager since the trace was last cleared.
struct Trace {
    std::vector<std::string> created;      // "CREATE" events, by node
    std::vector<std::string> deleted;      // "DELETE" events
    std::vector<std::string> updates;      // IUpdateable::update, in order
    std::vector<std::string> nodeUpdated;  // "L<k> node", in order
    std::vector<std::string> nodeDeleted;  // "L<k> node"
    std::vector<std::string> prunes;       // "P<k> [removed nodes]", in order
    std::map<std::string, int> asks;       // getParentInfos calls, by node

    void clear() { *this = Trace(); }
};

// A report a change reporter makes at its next call.
struct Note {
    int node = 0;
    INodeListener::Event event = INodeListener::ModifyNode;
};

enum class PrunerAnswer { Honest, AlwaysFalse, AlwaysTrue };

class World;

class HostObject : public IUpdateable {
public:
    HostObject(World& world, int index) : world_(world), index_(index) {}
    UpdateStatus update() override;
    std::vector<NodeInfo> getParentInfos() override;
    int index() const { return index_; }

private:
    World& world_;
    int index_;
};

class World {
public:
    World(const HostModel& model, std::string label, Skew skew = Skew::None);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    DependencyManager& manager() { return *active_; }
    const DependencyManager& manager() const { return *active_; }
    const HostModel& model() const { return model_; }
    const std::string& label() const { return label_; }

    // Points the dump-file variable at this world's file; called before the
    // world's manager does anything, since a validater reads the variable
    // when it first needs it.
    void enter() const;
    // Empties the dump file, and reads it.
    void clearDump() const;
    std::string readDump() const;

    void addNote(int reporter, Note note) { notes_[reporter].push_back(note); }
    void armPruner(int pruner, std::set<std::string> doomed, PrunerAnswer answer);
    void registerLateListener(const std::string& type, int listener);
    // The host goes on with a copy, a moved-to or an assigned-to manager
    // (see ComparisonWorld.cpp for the seven ways).
    void copyOrMove(int how);

    Trace trace;

    // --- For the host doubles.
    UpdateStatus answerOf(int i) const;
    UpdateStatus listenerAnswerOf(int i) const;
    std::vector<NodeInfo> parentsOf(int i) const;
    IUpdateable* objectFor(const NodeInfo& node, int source);
    void report(int reporter);
    bool prune(int pruner);

private:
    class Source;
    class Listener;
    class Logger;
    class Reporter;
    class Pruner;

    void registerAll(DependencyManager& manager);
    void keep(std::unique_ptr<DependencyManager> manager);
    std::unique_ptr<DependencyManager> takeKept();

    const HostModel& model_;
    std::string label_;
    Skew skew_;
    std::string dumpPath_;
    std::vector<std::unique_ptr<HostObject>> objects_;
    std::unique_ptr<Source> sources_[2];
    std::unique_ptr<Listener[]> listeners_;  // one array: their addresses keep one order
    std::unique_ptr<Logger> logger_;
    std::vector<Note> notes_[2];
    std::unique_ptr<Reporter> reporters_[2];
    std::set<std::string> doomed_[2];
    PrunerAnswer prunerAnswers_[2] = {PrunerAnswer::Honest, PrunerAnswer::Honest};
    std::unique_ptr<Pruner> pruners_[2];
    // The managers come last, so they go before the objects they call.
    std::deque<std::unique_ptr<DependencyManager>> kept_;
    std::unique_ptr<DependencyManager> active_;
};

}  // namespace incremental
