// The host doubles of a comparison World, and its manager's copies.
#include "ComparisonWorld.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace incremental {

namespace {

// The environment variable is process-wide, so whichever World called enter() last decides the
// dump path for both.
constexpr const char* kDumpVariable = "ZEB_DEPMGR_DAG_DUMPFILE";

// Gives the "type/name" form also used by the logger's trace entries; prune() looks candidates up
// in the doomed sets by it, so those sets must hold keys of this form.
std::string keyOf(const NodeInfo& node) { return node.type() + "/" + node.name(); }

std::string joined(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += (i == 0 ? "" : " ") + items[i];
    }
    return out + "]";
}

}  // namespace

// --- HostModel.

void HostModel::index() {
    // Rebuilt from scratch, so entries of earlier names do not linger. Until this runs again,
    // indexOf() does not know nodes added since; if two nodes share type and name, the higher
    // index wins.
    index_.clear();
    for (int i = 0; i < size(); ++i) {
        index_[{at(i).type, at(i).name}] = i;
    }
}

// Returns -1 for a node the model does not have, which callers must test before using it as an
// index.
int HostModel::indexOf(const std::string& type, const std::string& name) const {
    const auto found = index_.find({type, name});
    return found == index_.end() ? -1 : found->second;
}

// Keeps the order and the repeats of the parent list: parents {2, 0, 2} give three infos.
std::vector<NodeInfo> HostModel::parentInfos(int i) const {
    std::vector<NodeInfo> out;
    for (const int parent : at(i).parents) {
        out.push_back(info(parent));
    }
    return out;
}

// Scans the whole model, so the result is in ascending index order and names a child once even if
// it lists i twice as a parent.
std::vector<int> HostModel::childrenOf(int i) const {
    std::vector<int> out;
    for (int child = 0; child < size(); ++child) {
        const std::vector<int>& parents = at(child).parents;
        if (std::find(parents.begin(), parents.end(), i) != parents.end()) {
            out.push_back(child);
        }
    }
    return out;
}

// Walks up the parent lists with an explicit stack. The start node itself is not tested, so
// reaches(n, n) is true only when n lies on a cycle. With 3 naming 1 and 1 naming 0, reaches(3, 0)
// pops 3, pushes 1, pops 1 and finds 0.
bool HostModel::reaches(int node, int ancestor) const {
    std::vector<bool> seen(nodes.size(), false);
    std::vector<int> stack{node};
    while (!stack.empty()) {
        const int next = stack.back();
        stack.pop_back();
        for (const int parent : at(next).parents) {
            if (parent == ancestor) {
                return true;
            }
            // Each parent is pushed at most once, which makes the walk end even when the graph
            // holds a cycle.
            if (!seen[static_cast<std::size_t>(parent)]) {
                seen[static_cast<std::size_t>(parent)] = true;
                stack.push_back(parent);
            }
        }
    }
    return false;
}

// --- The host doubles.

UpdateStatus HostObject::update() {
    world_.trace.updates.push_back(world_.model().key(index_));
    return world_.answerOf(index_);
}

std::vector<NodeInfo> HostObject::getParentInfos() {
    // Counts every request, repeats included, before answering through the World, where a skew may
    // change the list.
    ++world_.trace.asks[world_.model().key(index_)];
    return world_.parentsOf(index_);
}

// Source 0 serves the nodes of even index, source 1 those of odd index.
class World::Source : public IUpdateableObjectSource {
public:
    Source(World& world, int which) : world_(world), which_(which) {}
    IUpdateable* getUpdateable(const NodeInfo& node) override {
        return world_.objectFor(node, which_);
    }

private:
    World& world_;
    int which_;
};

class World::Listener : public IUpdateListener {
public:
    // Stands in for a constructor with arguments: the listeners are made as an array, whose
    // elements are default-constructed, so the World is a pointer set here before registration.
    void init(World& world, int which) {
        world_ = &world;
        which_ = which;
    }
    UpdateStatus nodeUpdated(IUpdateable* object) override {
        // An object that is not a HostObject gives null here and is traced as "?" instead of being
        // dereferenced.
        const auto* own = dynamic_cast<HostObject*>(object);
        const int i = own != nullptr ? own->index() : -1;
        world_->trace.nodeUpdated.push_back(tag() + (i < 0 ? "?" : world_->model().key(i)));
        return i < 0 ? UpdateStatus() : world_->listenerAnswerOf(i);
    }
    void nodeDeleted(IUpdateable* object) override {
        const auto* own = dynamic_cast<HostObject*>(object);
        world_->trace.nodeDeleted.push_back(
            tag() + (own == nullptr ? "?" : world_->model().key(own->index())));
    }

private:
    std::string tag() const { return "L" + std::to_string(which_) + " "; }
    World* world_ = nullptr;
    int which_ = 0;
};

class World::Logger : public IDependencyEventLogger {
public:
    explicit Logger(World& world) : world_(world) {}
    void logEvent(const std::string& event, const std::string& type,
                  const std::string& name) override {
        if (event == "CREATE") {
            world_.trace.created.push_back(type + "/" + name);
        } else if (event == "DELETE") {
            world_.trace.deleted.push_back(type + "/" + name);
        } else {
            // An event of any other name goes into the created list, so it shows up in the trace
            // instead of vanishing.
            world_.trace.created.push_back("unknown event " + event + " " + type + "/" + name);
        }
    }

private:
    World& world_;
};

class World::Reporter : public IChangeReporter {
public:
    Reporter(World& world, int which) : world_(world), which_(which) {}
    void reportChanges() const override { world_.report(which_); }

private:
    World& world_;
    int which_;
};

class World::Pruner : public IPruneUnreferencedNodes {
public:
    Pruner(World& world, int which) : world_(world), which_(which) {}
    bool prune() override { return world_.prune(which_); }

private:
    World& world_;
    int which_;
};

// --- World.

World::World(const HostModel& model, std::string label, Skew skew)
    : model_(model), label_(std::move(label)), skew_(skew) {
    // Process id and label keep dump files apart; two Worlds alive in one process therefore need
    // different labels.
    dumpPath_ = (std::filesystem::temp_directory_path() /
                 ("depgraph-incremental-" + std::to_string(::getpid()) + "-" + label_ + ".dump"))
                    .string();
    // Node i gets its object at position i; objectFor() relies on this match.
    for (int i = 0; i < model_.size(); ++i) {
        objects_.push_back(std::make_unique<HostObject>(*this, i));
    }
    for (int k = 0; k < 2; ++k) {
        sources_[k] = std::make_unique<Source>(*this, k);
        reporters_[k] = std::make_unique<Reporter>(*this, k);
        pruners_[k] = std::make_unique<Pruner>(*this, k);
    }
    listeners_ = std::make_unique<Listener[]>(2);
    listeners_[0].init(*this, 0);
    listeners_[1].init(*this, 1);
    logger_ = std::make_unique<Logger>(*this);
    // The variable is set before the manager is constructed, so this World's path is already in
    // place for it.
    enter();
    active_ = std::make_unique<DependencyManager>();
    registerAll(*active_);
}

World::~World() {
    // The managers go first, while the sources, listeners, reporters, pruners and logger
    // registered with them still exist.
    active_.reset();
    kept_.clear();
    // With an error code, a missing dump file or a failed removal does not throw out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove(dumpPath_, ignored);
}

void World::registerAll(DependencyManager& manager) {
    for (const char* type : kTypes) {
        // Both sources are needed for each type, since each returns null for the other's half of
        // the nodes.
        manager.registerObjectSource(type, *sources_[0]);
        manager.registerObjectSource(type, *sources_[1]);
    }
    // Type "b" has both listeners while "a" and "c" have one each, so traces cover shared and
    // single registration.
    manager.registerUpdateListener("a", listeners_[0]);
    manager.registerUpdateListener("b", listeners_[0]);
    manager.registerUpdateListener("b", listeners_[1]);
    manager.registerUpdateListener("c", listeners_[1]);
    manager.registerChangeReporter(*reporters_[0]);
    manager.registerChangeReporter(*reporters_[1]);
    manager.registerUnreferencedPruner("c", *pruners_[1]);
    manager.registerUnreferencedPruner("a", *pruners_[0]);
    manager.setLogger(logger_.get());
}

void World::enter() const { ::setenv(kDumpVariable, dumpPath_.c_str(), 1); }

// The temporary stream empties the file, or creates it, and closes it at the end of the statement.
void World::clearDump() const { std::ofstream(dumpPath_, std::ios::trunc); }

std::string World::readDump() const {
    std::ifstream in(dumpPath_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The set and the answer stay armed until the next call for this pruner; prune() does not clear
// them.
void World::armPruner(int pruner, std::set<std::string> doomed, PrunerAnswer answer) {
    doomed_[pruner] = std::move(doomed);
    prunerAnswers_[pruner] = answer;
}

void World::registerLateListener(const std::string& type, int listener) {
    active_->registerUpdateListener(type, listeners_[listener]);
}

UpdateStatus World::answerOf(int i) const {
    // Under this skew nodes 0, 3, 6 and so on answer Error, while the others keep the model's
    // answer.
    if (skew_ == Skew::ErrorAnswers && i % 3 == 0) {
        return UpdateStatus(UpdateStatus::Error, "skewed");
    }
    return model_.at(i).answer;
}

UpdateStatus World::listenerAnswerOf(int i) const { return model_.at(i).listenerAnswer; }

std::vector<NodeInfo> World::parentsOf(int i) const {
    std::vector<NodeInfo> parents = model_.parentInfos(i);
    // Only the last node gains node 0 as a parent, and the model itself is unchanged. The i > 0
    // test keeps a one-node host from naming itself.
    if (skew_ == Skew::ExtraParent && i == model_.size() - 1 && i > 0) {
        parents.push_back(model_.info(0));
    }
    return parents;
}

IUpdateable* World::objectFor(const NodeInfo& node, int source) {
    const int i = model_.indexOf(node.type(), node.name());
    // Node 5, for example, gets null from source 0, as 5 % 2 is 1, and its object from source 1 if
    // it is served.
    if (i < 0 || i % 2 != source || !model_.at(i).served) {
        return nullptr;
    }
    return objects_[static_cast<std::size_t>(i)].get();
}

void World::report(int reporter) {
    // The notes are taken out before any is delivered, so each is delivered once and a note added
    // during delivery waits for the next report. The clear() makes the moved-from list surely
    // empty.
    const std::vector<Note> notes = std::move(notes_[reporter]);
    notes_[reporter].clear();
    for (const Note& note : notes) {
        // A note dropped by this skew is lost, not postponed; other events still reach the
        // manager.
        if (skew_ == Skew::DroppedReports && note.event == INodeListener::ModifyNode) {
            continue;
        }
        active_->notify(note.event, model_.info(note.node));
    }
}

bool World::prune(int pruner) {
    std::vector<std::string> removed;
    if (!doomed_[pruner].empty()) {
        DependencyManager& manager = *active_;
        for (const NodeInfo& candidate : manager.unreferencedNodes()) {
            const std::string key = keyOf(candidate);
            if (doomed_[pruner].count(key) == 0) {
                continue;
            }
            // A candidate no longer stored is neither notified nor counted, so it cannot turn an
            // honest answer into true.
            const std::vector<NodeInfo> stored = manager.nodesOfType(candidate.type());
            if (std::find(stored.begin(), stored.end(), candidate) == stored.end()) {
                continue;
            }
            manager.notify(INodeListener::DeleteNode,
                           model_.info(model_.indexOf(candidate.type(), candidate.name())));
            removed.push_back(key);
        }
    }
    // Sorting makes the trace independent of the order in which a manager lists its unreferenced
    // nodes.
    std::sort(removed.begin(), removed.end());
    // Recorded on every call, even when nothing was removed: "P0 []", or "P1 [c/x c/y]" after two
    // removals.
    trace.prunes.push_back("P" + std::to_string(pruner) + " " + joined(removed));
    switch (prunerAnswers_[pruner]) {
        case PrunerAnswer::AlwaysFalse:
            return false;
        case PrunerAnswer::AlwaysTrue:
            return true;
        case PrunerAnswer::Honest:
            break;
    }
    return !removed.empty();
}

// Holds at most two managers; a third destroys the oldest.
void World::keep(std::unique_ptr<DependencyManager> manager) {
    kept_.push_back(std::move(manager));
    if (kept_.size() > 2) {
        kept_.pop_front();
    }
}

// Hands over the manager kept last. A new one has no registrations of its own, so the assignment
// that follows must bring them.
std::unique_ptr<DependencyManager> World::takeKept() {
    if (kept_.empty()) {
        return std::make_unique<DependencyManager>();
    }
    auto taken = std::move(kept_.back());
    kept_.pop_back();
    return taken;
}

void World::copyOrMove(int how) {
    switch (how) {
        case 0: {  // a copy; the original is kept
            // The copy must be made before keep() takes active_, which is null from then until the
            // next line.
            auto copy = std::make_unique<DependencyManager>(*active_);
            keep(std::move(active_));
            active_ = std::move(copy);
            break;
        }
        case 1:  // a copy; the original is destroyed
            // The right side is complete before the old manager is destroyed, so the copy is taken
            // from a live one.
            active_ = std::make_unique<DependencyManager>(*active_);
            break;
        case 2:  // moved; the moved-from manager is destroyed
            active_ = std::make_unique<DependencyManager>(std::move(*active_));
            break;
        case 3: {  // copy-assigned to a kept (or new) manager; the original is kept
            // Taken before the original is kept, or the target would be the original itself. With
            // two kept, taking leaves one and keeping restores two, so none is destroyed.
            auto target = takeKept();
            *target = *active_;
            keep(std::move(active_));
            active_ = std::move(target);
            break;
        }
        case 4: {  // move-assigned to a kept (or new) manager; the moved-from one is kept
            // The moved-from manager kept below can become the target of a later assignment.
            auto target = takeKept();
            *target = std::move(*active_);
            keep(std::move(active_));
            active_ = std::move(target);
            break;
        }
        case 5: {  // assigned to itself, by copy and by move
            // The World goes on using active_ afterwards, so its state has to survive both
            // assignments.
            DependencyManager& same = *active_;
            *active_ = same;
            *active_ = std::move(same);
            break;
        }
        default: {  // assigned from a copy of itself, which is then destroyed
            // The copy dies at the end of this block, so the active manager must not depend on
            // anything it owns.
            const DependencyManager copy(*active_);
            *active_ = copy;
            break;
        }
    }
}

}  // namespace incremental
