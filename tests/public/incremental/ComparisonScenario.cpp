// Making a host scenario from a seed and playing it through the full and
// the incremental manager, comparing after every operation.
#include "ComparisonScenario.h"

#include "ManagerView.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <typeinfo>
#include <utility>
#include <vector>

namespace incremental {

// Sums counter by counter, so a field added to Stats needs a line here as well, or its count is
// lost when the results of several scenarios are added up.
void Stats::add(const Stats& other) {
    scenarios += other.scenarios;
    operations += other.operations;
    refreshes += other.refreshes;
    cycleErrors += other.cycleErrors;
    missingObjectErrors += other.missingObjectErrors;
    recoveries += other.recoveries;
    prunedNodes += other.prunedNodes;
    createdInRefreshes += other.createdInRefreshes;
    updateCalls += other.updateCalls;
    reportedEdits += other.reportedEdits;
    unreportedEdits += other.unreportedEdits;
    deletions += other.deletions;
    copies += other.copies;
    modeSwitches += other.modeSwitches;
    asksFull += other.asksFull;
    asksIncremental += other.asksIncremental;
}

std::string Stats::summary() const {
    return std::to_string(scenarios) + " scenarios, " + std::to_string(operations) +
           " operations, " + std::to_string(refreshes) + " refreshes (" +
           std::to_string(cycleErrors) + " cycle errors, " + std::to_string(missingObjectErrors) +
           " missing objects, " + std::to_string(recoveries) + " recoveries), " +
           std::to_string(createdInRefreshes) + " nodes created and " +
           std::to_string(prunedNodes) + " deleted in refreshes, " + std::to_string(updateCalls) +
           " update calls, " + std::to_string(reportedEdits) + " reported and " +
           std::to_string(unreportedEdits) + " unreported parent-list edits, " +
           std::to_string(deletions) + " deletions, " + std::to_string(copies) +
           " copies or moves, " + std::to_string(modeSwitches) +
           " mode switches; parent requests: full " + std::to_string(asksFull) +
           ", incremental " + std::to_string(asksIncremental);
}

namespace {

constexpr const char* kDumpVariable = "ZEB_DEPMGR_DAG_DUMPFILE";

// One engine, seeded with the scenario's seed, feeds every random choice. The draws are taken in
// sequence, so adding, dropping or moving a single pick() or chance() changes all that follows for
// that seed. The standard fixes the numbers of mt19937 but not those of the distributions, so a
// seed may give another scenario with another standard library.
class Rng {
public:
    explicit Rng(unsigned seed) : engine_(seed) {}
    // Gives 0 to bound - 1, so bound must be at least 1: pick(4) gives 0, 1, 2 or 3.
    int pick(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(engine_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(engine_); }
    // The list must not be empty, since pick(0) has no valid range; callers check first. The
    // result refers into the list and lasts no longer than it does.
    template <typename T>
    const T& among(const std::vector<T>& items) {
        return items[static_cast<std::size_t>(pick(static_cast<int>(items.size())))];
    }

private:
    std::mt19937 engine_;
};

const char* eventName(INodeListener::Event event) {
    switch (event) {
        case INodeListener::ModifyNode:
            return "ModifyNode";
        case INodeListener::CreateNode:
            return "CreateNode";
        case INodeListener::DeleteNode:
            return "DeleteNode";
    }
    return "?";
}

// Without a newline, find() gives npos and substr() takes the whole text. Used for exception
// messages, so whatever follows their first line plays no part in the comparison.
std::string firstLine(const char* text) {
    const std::string all(text);
    return all.substr(0, all.find('\n'));
}

bool contains(const std::vector<int>& items, int item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// Restores the dump-file variable as it was when the scenario began.
class DumpVariableGuard {
public:
    // The value is copied because a later setenv may invalidate the pointer from getenv. An empty
    // optional means the variable was not set, which the destructor keeps apart from a variable
    // set to an empty text.
    DumpVariableGuard() {
        if (const char* value = std::getenv(kDumpVariable)) {
            saved_ = value;
        }
    }
    ~DumpVariableGuard() {
        if (saved_) {
            ::setenv(kDumpVariable, saved_->c_str(), 1);
        } else {
            ::unsetenv(kDumpVariable);
        }
    }
    DumpVariableGuard(const DumpVariableGuard&) = delete;
    DumpVariableGuard& operator=(const DumpVariableGuard&) = delete;

private:
    std::optional<std::string> saved_;
};

using Call = std::function<void(World&)>;

// Holds one host, model_, which both worlds read, and two managers driven by the same calls. An
// operation first edits the host, then hands play() a call that is made on the full world and on
// the incremental one, after which their results are compared. The first difference is kept in
// failure_ and ends the scenario. An object serves for one run().
class Comparison {
public:
    // The order of draws matters: makeHost() comes first, then the choice of mode. A large
    // scenario takes no draw for the mode, since large_ alone settles it; a small one starts
    // incremental in 85% of cases. The skew goes to the incremental world alone, so the full one
    // stays the reference.
    Comparison(unsigned seed, Skew skew, Shape shape)
        : seed_(seed), rng_(seed), large_(shape == Shape::Large) {
        makeHost();
        full_ = std::make_unique<World>(model_, "full");
        incremental_ = std::make_unique<World>(model_, "incremental", skew);
        incrementalOn_ = large_ || rng_.chance(0.85);
        // The world is entered before its manager is called, as ending() does before every later
        // call.
        incremental_->enter();
        incremental_->manager().setIncrementalRefresh(incrementalOn_);
        stats_.scenarios = 1;
    }

    // Plays the scenario once and builds the outcome. The statistics are handed over in both
    // cases, the report just on a difference, as it repeats the host and the whole log.
    Outcome run() {
        // Taken before the first operation, because the operations edit model_ in place and the
        // starting lists could not be told from it afterwards.
        hostAtStart_ = describeHost();
        if (large_) {
            playLarge();
        } else {
            playSmall();
        }
        settle();
        Outcome outcome;
        outcome.agreed = agreed();
        outcome.stats = stats_;
        if (!outcome.agreed) {
            outcome.report = "seed " + std::to_string(seed_) + ": " + failure_ + "host at the start " +
                             "(node, primary flag, parents, answer, listener answer):\n" +
                             hostAtStart_ + "operations:\n";
            for (const std::string& line : log_) {
                outcome.report += "  " + line + "\n";
            }
        }
        return outcome;
    }

private:
    bool agreed() const { return failure_.empty(); }

    // Reports about 40% of the nodes and leaves the others to be found through parent lists. The
    // last node is reported in any case: makeHost() lets nodes name lower indexes only, so no list
    // leads to it, and the first refresh has at least one reported node.
    void playSmall() {
        const int count = model_.size();
        for (int i = 0; i < count && agreed(); ++i) {
            if (rng_.chance(0.4) || i + 1 == count) {
                report(i, rng_.chance(0.5) ? INodeListener::CreateNode : INodeListener::ModifyNode);
            }
        }
        refresh();
        // Gives 25 to 64 steps. The log can be shorter than that, because an operation that finds
        // no suitable node returns without playing anything.
        const int length = 25 + rng_.pick(40);
        for (int step = 0; step < length && agreed(); ++step) {
            nextOperation();
        }
    }

    // Reports all nodes in one operation and then runs two rounds, each removing most of the
    // graph, refreshing and taking 8 random steps. The node list is captured by value, so both
    // worlds go through the same list.
    void playLarge() {
        std::vector<NodeInfo> all;
        for (int i = 0; i < model_.size(); ++i) {
            all.push_back(model_.info(i));
        }
        play("notify CreateNode of every node", false, [all](World& world) {
            for (const NodeInfo& node : all) {
                world.manager().notify(INodeListener::CreateNode, node);
            }
        });
        play("refreshDependenciesAndUpdateNodes()", true,
             [](World& world) { world.manager().refreshDependenciesAndUpdateNodes(); });
        for (int round = 0; round < 2 && agreed(); ++round) {
            if (divergent_) {
                // Removals drop parents from lists: not until a refresh
                // succeeds again.
                resolveErrors();
                play("refreshDependenciesAndUpdateNodes()", true,
                     [](World& world) { world.manager().refreshDependenciesAndUpdateNodes(); });
            }
            removeMost();
            play("refreshDependenciesAndUpdateNodes()", true,
                 [](World& world) { world.manager().refreshDependenciesAndUpdateNodes(); });
            for (int step = 0; step < 8 && agreed(); ++step) {
                nextOperation();
            }
        }
    }

    // Removes about 70% of the stored nodes in one host call; mostly their
    // children drop them too, else they name them on and the next refresh
    // brings them back.
    void removeMost() {
        std::vector<NodeInfo> doomed;
        // Indexed by node, so the pass over all parent lists below needs one lookup per entry
        // rather than a search in the doomed nodes.
        std::vector<bool> dropped(static_cast<std::size_t>(model_.size()), false);
        int kept = 0;
        for (const int i : stored()) {
            if (!rng_.chance(0.7)) {
                continue;
            }
            doomed.push_back(model_.info(i));
            // These stay in their children's lists. With 2800 stored nodes, about 1960 are removed
            // and about 294 of those are still named.
            if (rng_.chance(0.15)) {
                ++kept;
            } else {
                dropped[static_cast<std::size_t>(i)] = true;
            }
        }
        // The lists are shortened before the managers hear of the deletions, so the host is
        // already in its new state when the calls arrive. The children are not reported as
        // modified: the DeleteNode of the parent is all the managers are told.
        for (HostNode& node : model_.nodes) {
            node.parents.erase(std::remove_if(node.parents.begin(), node.parents.end(),
                                              [&](int parent) {
                                                  return dropped[static_cast<std::size_t>(parent)];
                                              }),
                               node.parents.end());
        }
        stats_.deletions += static_cast<long>(doomed.size());
        play("delete " + std::to_string(doomed.size()) + " nodes at once (" +
                 std::to_string(kept) + " of them still named by their children)",
             false, [doomed](World& world) {
                 for (const NodeInfo& node : doomed) {
                     world.manager().notify(INodeListener::DeleteNode, node);
                 }
             });
    }

    // Keeps the first failure, as later ones may just follow from it. It quotes the last log line,
    // so it may be called only after play() has written one; as the lines are numbered from 1, the
    // size of the log is that line's number.
    void fail(const std::string& what) {
        if (failure_.empty()) {
            failure_ = "after operation " + std::to_string(log_.size()) + " (" + log_.back() +
                       "), " + what;
        }
    }

    // --- The host.

    void makeHost() {
        // A large host has 2500 to 2999 nodes, a small one 8 to 32.
        const int count = large_ ? 2500 + rng_.pick(500) : 8 + rng_.pick(25);
        for (int i = 0; i < count; ++i) {
            HostNode node;
            node.type = kTypes[rng_.pick(kTypeCount)];
            node.name = "n" + std::to_string(i);
            node.primary = rng_.chance(0.8);
            if (i > 0) {
                // Zero to three parents, drawn independently, so a list can name one parent twice
                // even without the deliberate repeat below.
                const int parents = rng_.pick(4);
                for (int k = 0; k < parents; ++k) {
                    // Mostly close below, so that chains form; sometimes anywhere.
                    const int back =
                        rng_.chance(0.6) ? 1 + rng_.pick(std::min(i, 3)) : 1 + rng_.pick(i);
                    // The step back lies between 1 and i, so a parent has a lower index than its
                    // child and the first graph has no cycle. For node 10, the near branch gives
                    // parents 7 to 9 and the far one 0 to 9.
                    node.parents.push_back(i - back);
                }
                // One list in ten that is not empty repeats its first parent at the end, to bring
                // duplicates into the graph from the start.
                if (!node.parents.empty() && rng_.chance(0.1)) {
                    node.parents.push_back(node.parents.front());
                }
            }
            node.answer = randomAnswer(node.type + "/" + node.name);
            node.listenerAnswer = randomListenerAnswer();
            model_.nodes.push_back(node);
        }
        // Run once all nodes are in place; nodes are not added or removed later, a deleted one
        // just changes its state, so an index stays good for the whole scenario.
        model_.index();
    }

    // The repeats in the table are weights: of 20 entries, twelve are 1 (60%), three are 0 (15%)
    // and 4, 2, 5, 6 and 3 have one each (5%). The text carries the node's key, so that a message
    // that ends up with the wrong node shows as a difference.
    UpdateStatus randomAnswer(const std::string& key) {
        static const int answers[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 4, 2, 5, 6, 3};
        const int result = answers[rng_.pick(static_cast<int>(std::size(answers)))];
        return UpdateStatus(result, result == 0 ? "" : key + " answers " + std::to_string(result));
    }

    // Weighted by repetition as well: 0 comes up in 8 cases of 11, and 1, 4 and 2 in one each.
    UpdateStatus randomListenerAnswer() {
        static const int answers[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 4, 2};
        const int result = answers[rng_.pick(static_cast<int>(std::size(answers)))];
        return UpdateStatus(result, result == 0 ? "" : "listener " + std::to_string(result));
    }

    std::string describeHost() const {
        std::string out;
        // A small host has at most 32 nodes and is shown whole; a large one is cut after 40 lines
        // to keep the report readable.
        const int shown = std::min(model_.size(), 40);
        for (int i = 0; i < shown; ++i) {
            const HostNode& node = model_.at(i);
            out += "  " + model_.key(i) + (node.primary ? " primary " : " non-primary ") +
                   parentsText(i) + " " + std::to_string(node.answer.result) + " " +
                   std::to_string(node.listenerAnswer.result) + "\n";
        }
        if (shown < model_.size()) {
            out += "  ... and " + std::to_string(model_.size() - shown) + " more\n";
        }
        return out;
    }

    std::string parentsText(int i) const { return parentsText(model_.at(i).parents); }

    // Takes the list itself, so an edit can print the old list from a copy beside the new one. The
    // names suffice without types, as each holds the node's index. Lists of children are printed
    // with it too.
    std::string parentsText(const std::vector<int>& parents) const {
        std::string out = "[";
        for (std::size_t k = 0; k < parents.size(); ++k) {
            out += (k == 0 ? "" : " ") + model_.at(parents[k]).name;
        }
        return out + "]";
    }

    // The nodes the full manager stores (while the stores agree, both do).
    std::vector<int> stored() const {
        std::vector<int> out;
        for (const NodeInfo& node : full_->manager().allNodes()) {
            out.push_back(model_.indexOf(node.type(), node.name()));
        }
        return out;
    }

    // Builds the whole stored list for one question. Code that tests many nodes should take
    // stored() once and search that, as cycle() does.
    bool isStored(int i) const { return contains(stored(), i); }

    // A node with an object and an index of at least `minIndex`, taken from
    // the stored ones with probability `storedShare`; -1 when there is none.
    int pickNode(double storedShare, int minIndex = 0) {
        std::vector<int> candidates;
        if (rng_.chance(storedShare)) {
            for (const int i : stored()) {
                if (i >= minIndex && model_.at(i).served) {
                    candidates.push_back(i);
                }
            }
        }
        // Reached when the draw went against the stored nodes and also when none of them
        // qualifies. This pool holds stored nodes too, so with a share of 0.7 a stored node comes
        // up in at least 70% of cases if there is a suitable one.
        if (candidates.empty()) {
            for (int i = minIndex; i < model_.size(); ++i) {
                if (model_.at(i).served) {
                    candidates.push_back(i);
                }
            }
        }
        return candidates.empty() ? -1 : rng_.among(candidates);
    }

    // A node with an object below `below`, or -1.
    int pickParent(int below) {
        // Callers pass the child's own index, so edits add parents of lower index and cannot close
        // a cycle. The one edge that goes the other way is made by cycle().
        std::vector<int> candidates;
        for (int j = 0; j < below; ++j) {
            if (model_.at(j).served) {
                candidates.push_back(j);
            }
        }
        return candidates.empty() ? -1 : rng_.among(candidates);
    }

    // The ends of the cycle edge stay stored while it is in the host's
    // lists, so that breaking it leaves no node that only one manager's
    // failed walk created.
    bool inCycle(int i) const {
        return cycleEdge_ && (cycleEdge_->first == i || cycleEdge_->second == i);
    }

    // Looks through what both reporters still have to send. Such a node counts as stored now but
    // is to be deleted during the next refresh, so cycle() must not build on it.
    bool notedForDeletion(int i) const {
        for (const std::vector<Note>& notes : notes_) {
            for (const Note& note : notes) {
                if (note.node == i && note.event == INodeListener::DeleteNode) {
                    return true;
                }
            }
        }
        return false;
    }

    // Like notedForDeletion(), but for any event; deleteOne() uses it before it withdraws an
    // object.
    bool noted(int i) const {
        for (const std::vector<Note>& notes : notes_) {
            for (const Note& note : notes) {
                if (note.node == i) {
                    return true;
                }
            }
        }
        return false;
    }

    // A parent list names a node without an object.
    bool dangling() const {
        for (const HostNode& node : model_.nodes) {
            for (const int parent : node.parents) {
                if (!model_.at(parent).served) {
                    return true;
                }
            }
        }
        return false;
    }

    // A node that reaches itself through parent lists lies on a cycle. This starts a search from
    // every node, which is why callers test the cheap conditions first.
    bool cyclic() const {
        for (int i = 0; i < model_.size(); ++i) {
            if (model_.reaches(i, i)) {
                return true;
            }
        }
        return false;
    }

    // --- Playing one operation on both worlds, and comparing.

    static std::string ending(World& world, const Call& call) {
        // Turns a normal return and an exception alike into a text, so that two endings can be
        // compared with ==. The type's name is part of it: two exceptions with the same message
        // but different types count as different.
        world.enter();
        try {
            call(world);
            return "returned";
        } catch (const std::exception& error) {
            return std::string("threw ") + typeid(error).name() + ": " + firstLine(error.what());
        } catch (...) {
            return "threw an exception not derived from std::exception";
        }
    }

    // The one way an operation reaches the managers: log it, call both worlds, compare the
    // endings, then the modes, then the views if the state allows it. After a failure it does
    // nothing, so operations that play several steps need no checks between them.
    void play(const std::string& text, bool isRefresh, const Call& call) {
        if (!agreed()) {
            return;
        }
        // Written before the calls, because fail() names the last line of the log as the operation
        // that went wrong.
        log_.push_back(std::to_string(log_.size() + 1) + ". " + text);
        ++stats_.operations;
        if (isRefresh) {
            // The request counts must cover this refresh alone, so they start at zero. The notes
            // are cleared with them, since the reporters send theirs during this refresh; the
            // worlds hold their own copies, so clearing notes_ here takes nothing from them.
            full_->trace.asks.clear();
            incremental_->trace.asks.clear();
            notes_[0].clear();
            notes_[1].clear();
        }
        const std::string fullEnding = ending(*full_, call);
        const std::string incrementalEnding = ending(*incremental_, call);
        if (fullEnding != incrementalEnding) {
            fail("the calls ended differently:\n  full: " + fullEnding +
                 "\n  incremental: " + incrementalEnding + "\n");
            return;
        }
        // Checked after every operation, so a copy, a move or a refresh that threw must leave the
        // mode as it was. The full manager must never be incremental, or it would stop being a
        // reference.
        if (incremental_->manager().incrementalRefresh() != incrementalOn_ ||
            full_->manager().incrementalRefresh()) {
            fail("a manager lost its refresh mode\n");
            return;
        }
        if (!isRefresh) {
            // In a large graph the views are compared after refreshes only.
            if (!divergent_ && !large_) {
                compareViews(false);
            }
            return;
        }
        ++stats_.refreshes;
        // The endings are equal by now, so looking at one is enough. ending() writes the type, a
        // colon and a space, then the message, so the searched text matches a message that starts
        // with these words.
        const bool cycle = fullEnding.find(": Dag has cycles") != std::string::npos;
        const bool missing = fullEnding.find(": No such updateable object") != std::string::npos;
        if (cycle || missing) {
            ++(cycle ? stats_.cycleErrors : stats_.missingObjectErrors);
            // An error of this kind is an accepted result as long as both managers report it
            // alike. From here until the next success, nextOperation() draws from the recovering
            // table.
            divergent_ = true;
            return;
        }
        if (divergent_) {
            ++stats_.recoveries;
            divergent_ = false;
        }
        // This and the counts below read the traces, so they must come before compareViews(),
        // which clears them.
        compareAsks();
        stats_.createdInRefreshes += static_cast<long>(full_->trace.created.size());
        stats_.prunedNodes += static_cast<long>(full_->trace.deleted.size());
        stats_.updateCalls += static_cast<long>(full_->trace.updates.size());
        compareViews(true);
    }

    // Compares what the managers answer now together with what their traces recorded on the way.
    // Both traces are then cleared, so an event is compared once and the next comparison starts
    // afresh.
    void compareViews(bool afterRefresh) {
        View fullView = viewOf(*full_, afterRefresh);
        View incrementalView = viewOf(*incremental_, afterRefresh);
        fullView.merge(viewOfTrace(full_->trace));
        incrementalView.merge(viewOfTrace(incremental_->trace));
        full_->trace.clear();
        incremental_->trace.clear();
        const std::string diff = differences(fullView, incrementalView, "full", "incremental");
        if (!diff.empty()) {
            fail("the managers differ (full, the reference, first):\n" + diff);
        }
    }

    // The incremental manager may ask a node for its parents at most as often as the full one did
    // in the same refresh. If the full one asked n5 once, then 0 or 1 requests pass and 2 fail; a
    // node the full one did not ask counts as 0, so a single request fails.
    void compareAsks() {
        for (const auto& [node, count] : full_->trace.asks) {
            stats_.asksFull += count;
        }
        // In the closing refresh even one request is too many, although the full manager asks as
        // usual.
        if (quiet_ && !incremental_->trace.asks.empty()) {
            fail("the incremental manager asked " + incremental_->trace.asks.begin()->first +
                 " for its parents, although nothing was reported, created or removed\n");
            return;
        }
        for (const auto& [node, count] : incremental_->trace.asks) {
            stats_.asksIncremental += count;
            const auto full = full_->trace.asks.find(node);
            const int fullCount = full == full_->trace.asks.end() ? 0 : full->second;
            if (count > fullCount) {
                fail("the incremental manager asked " + node + " for its parents " +
                     std::to_string(count) + " times, the full one " + std::to_string(fullCount) +
                     "\n");
                return;
            }
        }
    }

    // For changes that touch the host alone. Playing an empty call still gives the change a number
    // in the log and, in a small graph without a pending error, compares the views, so a host
    // change nobody reported must leave both managers alike.
    void noop(const std::string& text) {
        play(text, false, [](World&) {});
    }

    // --- The operations.

    void nextOperation() {
        struct Choice {
            int weight;
            void (Comparison::*run)();
        };
        // Weights are relative and need not add up to 100: here they total 97, so a refresh has 22
        // chances in 97.
        static const Choice normal[] = {
            {22, &Comparison::refresh},      {8, &Comparison::reportOne},
            {20, &Comparison::editParents},  {7, &Comparison::deleteOne},
            {2, &Comparison::serveAgain},    {3, &Comparison::cycle},
            {8, &Comparison::newAnswers},    {3, &Comparison::newListenerAnswers},
            {6, &Comparison::suppression},   {3, &Comparison::switchMode},
            {3, &Comparison::copyOrMove},    {1, &Comparison::cutoffOff},
            {1, &Comparison::lateListener},  {5, &Comparison::armPruner},
            {5, &Comparison::armReporter},
        };
        // After a walk error the stores may differ: nothing that acts on
        // stored nodes only (suppression, deletion) until a refresh succeeds.
        static const Choice recovering[] = {
            {25, &Comparison::refresh},     {30, &Comparison::cycle},
            {30, &Comparison::serveAgain},  {10, &Comparison::editParents},
            {5, &Comparison::reportOne},    {5, &Comparison::newAnswers},
            {5, &Comparison::switchMode},   {5, &Comparison::copyOrMove},
            {3, &Comparison::armReporter},
        };
        // Draws a number below the total and walks the table, taking off the weights passed. In
        // the normal table 25 is not below 22, leaves 3, and 3 is below 8, so reportOne runs. The
        // draw is below the total, so one entry is always found.
        const auto choose = [&](const auto& table) {
            int total = 0;
            for (const Choice& choice : table) {
                total += choice.weight;
            }
            int at = rng_.pick(total);
            for (const Choice& choice : table) {
                if (at < choice.weight) {
                    (this->*choice.run)();
                    return;
                }
                at -= choice.weight;
            }
        };
        // Spells with the mode off are short: they are there to show that
        // reports made in them count, most of the run is incremental.
        if (!incrementalOn_ && rng_.chance(0.15)) {
            // switchMode() turns the mode over in 80% of its calls, so this branch ends a spell in
            // 12% of the steps (0.15 times 0.8), on top of the switches drawn from the tables.
            switchMode();
        } else if (divergent_) {
            choose(recovering);
        } else {
            choose(normal);
        }
    }

    void refresh() {
        // Mostly the whole update, so that most nodes are not pending when
        // the next changes come.
        static const int forms[] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3};
        // Of 20 entries, three are form 0, ten form 1, four form 2 and three form 3: 15%, 50%, 20%
        // and 15%.
        switch (forms[rng_.pick(static_cast<int>(std::size(forms)))]) {
            case 0:
                play("refreshDependencies()", true,
                     [](World& world) { world.manager().refreshDependencies(); });
                break;
            case 1:
                play("refreshDependenciesAndUpdateNodes()", true,
                     [](World& world) { world.manager().refreshDependenciesAndUpdateNodes(); });
                break;
            case 2: {
                const std::string type = rng_.chance(0.08) ? "zz" : kTypes[rng_.pick(kTypeCount)];
                play("refreshDependenciesAndUpdateNodes(\"" + type + "\")", true,
                     [type](World& world) { world.manager().refreshDependenciesAndUpdateNodes(type); });
                break;
            }
            default: {
                std::vector<NodeInfo> nodes;
                std::string text;
                // One to four draws, which may hit a node twice or one that is not stored yet. If
                // no node has an object, the list stays empty and the refresh is played with it.
                const int length = 1 + rng_.pick(4);
                for (int k = 0; k < length; ++k) {
                    const int i = pickNode(0.65);
                    if (i >= 0) {
                        nodes.push_back(model_.info(i));
                        text += (text.empty() ? "" : " ") + model_.key(i);
                    }
                }
                // Asks for the first node a second time, at the end of the list.
                if (!nodes.empty() && rng_.chance(0.2)) {
                    nodes.push_back(nodes.front());
                    text += " " + nodes.front().type() + "/" + nodes.front().name();
                }
                play("refreshDependenciesAndUpdateNodes({" + text + "})", true,
                     [nodes](World& world) { world.manager().refreshDependenciesAndUpdateNodes(nodes); });
                break;
            }
        }
    }

    void report(int i, INodeListener::Event event) {
        const NodeInfo node = model_.info(i);
        play(std::string("notify ") + eventName(event) + " " + model_.key(i), false,
             [node, event](World& world) { world.manager().notify(event, node); });
    }

    // Records the note three times: in notes_, where the choice of later operations looks it up,
    // and in both worlds, which do the sending. The description is added to the end of text, so
    // callers put their own words there first; they must then play it themselves, usually with
    // noop().
    void addNote(int reporter, int i, INodeListener::Event event, std::string& text) {
        notes_[reporter].push_back({i, event});
        full_->addNote(reporter, {i, event});
        incremental_->addNote(reporter, {i, event});
        text += std::string("reporter ") + std::to_string(reporter) + " will send " +
                eventName(event) + " " + model_.key(i);
    }

    // Reports a node whose parent list has not changed here, so a report need not mean an edit.
    void reportOne() {
        const int i = pickNode(0.7);
        if (i >= 0) {
            report(i, rng_.chance(0.6) ? INodeListener::ModifyNode : INodeListener::CreateNode);
        }
    }

    // Tells the manager of node i's new parent list: at once, through a
    // reporter at the next refresh, or not at all when the node is not
    // stored and `mayStaySilent`.
    void reportChange(int i, const std::string& what, bool mayStaySilent) {
        // With silence allowed, 0 to 5 says nothing, 6 to 11 sends ModifyNode, 12 and 13
        // CreateNode, and 14 to 19 leaves it to a reporter. Without it, 0 to 5 falls through to
        // ModifyNode, so 14 cases in 20 are told at once. The host's list must be edited before
        // this is called.
        const int how = rng_.pick(20);
        if (mayStaySilent && how < 6) {
            ++stats_.unreportedEdits;
            noop(what + ", not reported (not stored)");
            return;
        }
        ++stats_.reportedEdits;
        if (how < 14) {
            const INodeListener::Event event =
                how < 12 ? INodeListener::ModifyNode : INodeListener::CreateNode;
            const NodeInfo node = model_.info(i);
            play(what + ", notify " + eventName(event), false,
                 [node, event](World& world) { world.manager().notify(event, node); });
            return;
        }
        std::string text = what + ", ";
        addNote(rng_.pick(2), i, rng_.chance(0.75) ? INodeListener::ModifyNode
                                                   : INodeListener::CreateNode, text);
        noop(text);
    }

    // Node 0 is left out by the minimum index of 1, as no lower node could become its parent.
    void editParents() {
        const int i = pickNode(0.7, 1);
        if (i < 0) {
            return;
        }
        std::vector<int>& parents = model_.at(i).parents;
        // A copy, since parents refers to the host's own list and the log needs the state before
        // the edit.
        const std::vector<int> before = parents;
        const auto add = [&] {
            const int j = pickParent(i);
            if (j >= 0) {
                // One more than the size, so that the new parent can also go behind the last; in
                // an empty list the one place is 0.
                parents.insert(parents.begin() + rng_.pick(static_cast<int>(parents.size()) + 1), j);
            }
        };
        // After a walk error no parent leaves a list: a node that the failed
        // walk of one manager created and the other's did not must still be
        // named when the next refresh reaches it.
        int kind = rng_.pick(6);
        if (divergent_ && (kind == 2 || kind == 5)) {
            kind = 0;
        }
        switch (kind) {
            case 0:
            case 1:
                add();
                break;
            case 2:
                if (parents.empty()) {
                    add();
                } else {
                    parents.erase(parents.begin() + rng_.pick(static_cast<int>(parents.size())));
                }
                break;
            case 3:
                if (parents.empty()) {
                    add();
                } else {
                    // Names a parent once more. The value comes from the same vector, which
                    // push_back allows even when it has to move its elements.
                    parents.push_back(rng_.among(parents));
                }
                break;
            case 4:
                if (parents.size() < 2) {
                    add();
                } else if (rng_.chance(0.5)) {
                    // These two change just the order, with the same parents and the same number
                    // of entries.
                    std::reverse(parents.begin(), parents.end());
                } else {
                    std::rotate(parents.begin(), parents.begin() + 1, parents.end());
                }
                break;
            default: {
                // A new list; a parent that lost its object stays out of it.
                std::vector<int> fresh;
                const int length = rng_.pick(4);
                for (int k = 0; k < length; ++k) {
                    const int j = pickParent(i);
                    if (j >= 0) {
                        fresh.push_back(j);
                    }
                }
                // The new list may be empty or hold a parent twice. It may also lose the edge that
                // cycle() put in, which is why cycle() looks for that edge before breaking it.
                parents = fresh;
                break;
            }
        }
        // An edit may go unreported only for a node that is not stored, since no manager then
        // holds an older list of it. After a failed walk that cannot be told from the full manager
        // alone, so the edit is reported.
        reportChange(i, model_.key(i) + " parents " + parentsText(before) + " -> " + parentsText(i),
                     !divergent_ && !isStored(i));
    }

    void deleteOne() {
        const int i = pickNode(0.8);
        if (i < 0 || inCycle(i)) {
            return;
        }
        ++stats_.deletions;
        const bool present = isStored(i);
        // Taken before the lists are edited, because dropping the node removes the very entries by
        // which its children are found.
        const std::vector<int> children = model_.childrenOf(i);
        // How the host lets the node go.
        enum { Keep, Drop, Withdraw, Dangle } how = Keep;
        // Of 20 values, 0 to 6 keep the node in its children's lists, 7 to 12 drop it there, 13 to
        // 17 also withdraw its object, and 18 and 19 withdraw the object but leave the node named.
        // A node that is not stored is kept in any case.
        const int roll = rng_.pick(20);
        if (present && roll >= 7) {
            how = roll < 13 ? Drop : Withdraw;
            // Leaving a name without an object makes a refresh fail, so this is done only when no
            // cycle and no other such name is there; then one cause stands behind the error.
            // Without children nobody would name the node.
            if (roll >= 18 && !cyclic() && !dangling() && !children.empty()) {
                how = Dangle;
            }
            // A note about this node still waits for the next refresh, so its object stays and the
            // node is merely dropped by its children.
            if ((how == Withdraw || how == Dangle) && noted(i)) {
                how = Drop;
            }
        }
        std::string text = "delete " + model_.key(i);
        if (how == Drop || how == Withdraw) {
            for (const int child : children) {
                std::vector<int>& parents = model_.at(child).parents;
                // Removes every occurrence, as a list may name the node more than once. The
                // children's shorter lists are not reported; the managers hear of the deletion
                // alone.
                parents.erase(std::remove(parents.begin(), parents.end(), i), parents.end());
            }
            text += children.empty() ? "" : ", dropped by its children " + parentsText(children);
        }
        if (how == Withdraw || how == Dangle) {
            model_.at(i).served = false;
            text += ", object withdrawn";
        }
        if (how == Dangle) {
            text += ", still named by " + parentsText(children);
        }
        // Three deletions in four are told at once; the others reach the managers through a
        // reporter in the middle of the next refresh.
        if (rng_.chance(0.75)) {
            const NodeInfo node = model_.info(i);
            play(text + ", notify DeleteNode", false,
                 [node](World& world) { world.manager().notify(INodeListener::DeleteNode, node); });
        } else {
            text += ", ";
            addNote(rng_.pick(2), i, INodeListener::DeleteNode, text);
            noop(text);
        }
    }

    void serveAgain() {
        std::vector<int> named;
        std::vector<int> all;
        for (int i = 0; i < model_.size(); ++i) {
            if (!model_.at(i).served) {
                all.push_back(i);
                if (!model_.childrenOf(i).empty()) {
                    named.push_back(i);
                }
            }
        }
        if (all.empty()) {
            return;
        }
        // While a walk error stands, a node that is still named comes first, because its missing
        // object is what can make the refresh fail. Otherwise that preference applies half the
        // time. The return of the object is not reported to the managers.
        const int i = !named.empty() && (divergent_ || rng_.chance(0.5)) ? rng_.among(named)
                                                                          : rng_.among(all);
        model_.at(i).served = true;
        noop("the object of " + model_.key(i) + " is back");
    }

    void cycle() {
        if (cycleEdge_) {
            // Copies both ends, so they outlive the reset on the next line.
            const auto [i, d] = *cycleEdge_;
            cycleEdge_.reset();
            std::vector<int>& parents = model_.at(i).parents;
            if (!contains(parents, d)) {
                return;  // an edit took it out already
            }
            const std::vector<int> before = parents;
            // Takes out all copies of the edge: editParents() may have repeated it, and one left
            // behind would keep the cycle.
            parents.erase(std::remove(parents.begin(), parents.end(), d), parents.end());
            reportChange(i,
                         "cycle broken: " + model_.key(i) + " parents " + parentsText(before) +
                             " -> " + parentsText(i),
                         false);
            return;
        }
        // One fault at a time, so that the error both managers meet has a single cause. large_ is
        // tested first, as the searches below and in cyclic() would be slow on thousands of nodes.
        if (large_ || divergent_ || cyclic() || dangling()) {
            return;
        }
        std::vector<std::pair<int, int>> candidates;
        const std::vector<int> present = stored();
        for (const int i : present) {
            for (int d = i + 1; d < model_.size(); ++d) {
                // d already reaches i through its parents, so naming d as a parent of i closes the
                // loop: if n5 names n3, then n3 is made to name n5. Both ends must be stored and
                // must not be waiting for deletion, or the next refresh could remove one of them.
                if (model_.at(d).served && contains(present, d) && model_.reaches(d, i) &&
                    !notedForDeletion(i) && !notedForDeletion(d)) {
                    candidates.emplace_back(i, d);
                }
            }
        }
        if (candidates.empty()) {
            return;
        }
        const auto [i, d] = rng_.among(candidates);
        cycleEdge_ = std::make_pair(i, d);
        std::vector<int>& parents = model_.at(i).parents;
        const std::vector<int> before = parents;
        parents.insert(parents.begin() + rng_.pick(static_cast<int>(parents.size()) + 1), d);
        // Silence is not allowed here, nor when the cycle is broken: both ends are stored, and a
        // manager that was not told would go on with the old list.
        reportChange(i,
                     "cycle made: " + model_.key(i) + " parents " + parentsText(before) + " -> " +
                         parentsText(i) + " (" + model_.key(d) + " is a descendant)",
                     false);
    }

    // Changes what about a quarter of the nodes answer. Nothing is reported, so the new answers
    // show when a later refresh updates the nodes.
    void newAnswers() {
        std::string text = "new answers:";
        for (int i = 0; i < model_.size(); ++i) {
            if (rng_.chance(0.25)) {
                model_.at(i).answer = randomAnswer(model_.key(i));
                text += " " + model_.key(i) + "=" + std::to_string(model_.at(i).answer.result);
            }
        }
        noop(text);
    }

    void newListenerAnswers() {
        std::string text = "new listener answers:";
        for (int i = 0; i < model_.size(); ++i) {
            if (rng_.chance(0.25)) {
                model_.at(i).listenerAnswer = randomListenerAnswer();
                text += " " + model_.key(i) + "=" +
                        std::to_string(model_.at(i).listenerAnswer.result);
            }
        }
        noop(text);
    }

    // Half the time one node is chosen, in some cases one that is not stored; otherwise about a
    // quarter of the stored nodes, which may be none. That set is not limited to nodes with an
    // object, as pickNode() is. The argument's type selects the single or the list form of the
    // call.
    void suppression() {
        const bool on = rng_.chance(0.5);
        const char* name = on ? "suppress" : "unsuppress";
        if (rng_.chance(0.5)) {
            const int i = pickNode(0.8);
            if (i < 0) {
                return;
            }
            const NodeInfo node = model_.info(i);
            play(std::string(name) + " " + model_.key(i), false, [node, on](World& world) {
                on ? world.manager().suppress(node) : world.manager().unsuppress(node);
            });
            return;
        }
        std::vector<NodeInfo> nodes;
        std::string text;
        for (const int i : stored()) {
            if (rng_.chance(0.25)) {
                nodes.push_back(model_.info(i));
                text += (text.empty() ? "" : " ") + model_.key(i);
            }
        }
        play(std::string(name) + " {" + text + "}", false, [nodes, on](World& world) {
            on ? world.manager().suppress(nodes) : world.manager().unsuppress(nodes);
        });
    }

    void switchMode() {
        // One call in five sets the mode that is already on.
        const bool on = rng_.chance(0.8) ? !incrementalOn_ : incrementalOn_;
        // Must be set before play(), which compares it with the manager's mode right after the
        // call.
        incrementalOn_ = on;
        ++stats_.modeSwitches;
        play(std::string("setIncrementalRefresh(") + (on ? "true" : "false") +
                 ") on the incremental manager",
             false, [this, on](World& world) {
                 // play() hands the call to both worlds; the full one has to let it pass, as a
                 // full manager that turned incremental counts as a failure.
                 if (&world == incremental_.get()) {
                     world.manager().setIncrementalRefresh(on);
                 }
             });
    }

    void copyOrMove() {
        // The number drawn is both the index of the text here and the argument of
        // World::copyOrMove(), so the order has to match the cases there, and the bound of the
        // draw has to match the length of this table.
        static const char* const ways[] = {
            "copy-construct, keep the original",      "copy-construct, destroy the original",
            "move-construct",                         "copy-assign to a kept or new manager",
            "move-assign to a kept or new manager",   "self-assign by copy and by move",
            "assign from a copy of itself"};
        const int how = rng_.pick(7);
        ++stats_.copies;
        play(std::string("both managers: ") + ways[how], false,
             [how](World& world) { world.copyOrMove(how); });
    }

    // No operation here turns the cutoff on again, and further draws just repeat the call.
    void cutoffOff() {
        play("setChangeCutoff(false) on both", false,
             [](World& world) { world.manager().setChangeCutoff(false); });
    }

    void lateListener() {
        const std::string type = kTypes[rng_.pick(kTypeCount)];
        const int listener = rng_.pick(2);
        play("registerUpdateListener(" + type + ", L" + std::to_string(listener) + ")", false,
             [type, listener](World& world) { world.registerLateListener(type, listener); });
    }

    void armPruner() {
        const int pruner = rng_.pick(2);
        // Chosen from all nodes of the host, stored or not, so the set can hold nodes that enter
        // the managers later. Both worlds get the same set.
        std::set<std::string> doomed;
        std::string text;
        for (int i = 0; i < model_.size(); ++i) {
            if (rng_.chance(0.3)) {
                doomed.insert(model_.key(i));
                text += (text.empty() ? "" : " ") + model_.key(i);
            }
        }
        // 0 to 7 gives an honest pruner, 8 one that answers false and 9 one that answers true,
        // whatever it did.
        const int roll = rng_.pick(10);
        const PrunerAnswer answer =
            roll < 8 ? PrunerAnswer::Honest
                     : (roll == 8 ? PrunerAnswer::AlwaysFalse : PrunerAnswer::AlwaysTrue);
        // Indexed by the value of PrunerAnswer, so the texts must stand in the order of its
        // enumerators.
        static const char* const answers[] = {"honest", "always false", "always true"};
        play("pruner " + std::to_string(pruner) + " removes unreferenced {" + text + "}, answers " +
                 answers[static_cast<int>(answer)],
             false, [pruner, doomed, answer](World& world) { world.armPruner(pruner, doomed, answer); });
    }

    // Gives one reporter up to three notes to send during the next refresh. They are added to
    // those it may already hold, and the same node can be drawn twice.
    void armReporter() {
        const int reporter = rng_.pick(2);
        const int count = 1 + rng_.pick(3);
        std::string text;
        for (int k = 0; k < count; ++k) {
            if (!text.empty()) {
                text += "; ";
            }
            // Deletions are noted only while the stores agree, and never for the ends of a cycle
            // edge. The parent lists stay as they are, so children may go on naming a node that is
            // deleted in this way.
            if (!divergent_ && rng_.chance(0.3)) {
                std::vector<int> present;
                for (const int i : stored()) {
                    if (!inCycle(i)) {
                        present.push_back(i);
                    }
                }
                if (!present.empty()) {
                    ++stats_.deletions;
                    addNote(reporter, rng_.among(present), INodeListener::DeleteNode, text);
                    continue;
                }
            }
            const int i = pickNode(0.6);
            if (i < 0) {
                continue;
            }
            addNote(reporter, i,
                    rng_.chance(0.5) ? INodeListener::ModifyNode : INodeListener::CreateNode, text);
        }
        noop(text);
    }

    // Ends every scenario with a refresh that must succeed and one that
    // finds nothing to do.
    void settle() {
        if (!agreed()) {
            return;
        }
        // Goes before the refresh below, which would otherwise stop at a leftover cycle or missing
        // object and leave the final states uncompared.
        resolveErrors();
        play("refreshDependenciesAndUpdateNodes()", true,
             [](World& world) { world.manager().refreshDependenciesAndUpdateNodes(); });
        // Nothing reported, created or removed since: an incremental refresh
        // asks no node for its parents.
        quiet_ = incrementalOn_;
        // The refresh before it has used up the waiting notes and made good any earlier error. If
        // the mode is off at the end, quiet_ stays false and this refresh is held to the usual
        // limit on requests.
        play("refreshDependenciesAndUpdateNodes(), nothing changed", true,
             [](World& world) { world.manager().refreshDependenciesAndUpdateNodes(); });
    }

    // Breaks the cycle and brings back the objects still named, so that the
    // next refresh succeeds.
    void resolveErrors() {
        if (cycleEdge_) {
            const auto [i, d] = *cycleEdge_;
            cycleEdge_.reset();
            std::vector<int>& parents = model_.at(i).parents;
            if (contains(parents, d)) {
                parents.erase(std::remove(parents.begin(), parents.end(), d), parents.end());
                report(i, INodeListener::ModifyNode);
                // report() has just written its line, so the remark joins that operation instead
                // of taking a number of its own.
                log_.back() += " (cycle broken, parents now " + parentsText(i) + ")";
            }
        }
        for (int i = 0; i < model_.size(); ++i) {
            // A withdrawn node that no list names is left alone, as no walk along parent lists
            // leads to it.
            if (!model_.at(i).served && !model_.childrenOf(i).empty()) {
                model_.at(i).served = true;
                noop("the object of " + model_.key(i) + " is back");
            }
        }
    }

    // Declared first, so it is made before the worlds and destroyed after them: the variable goes
    // back to its old value once both managers are gone.
    DumpVariableGuard dumpVariable_;
    unsigned seed_;
    // Comes before the members filled with its help; the constructor draws from it as soon as its
    // body starts.
    Rng rng_;
    bool large_;
    HostModel model_;
    std::string hostAtStart_;
    std::vector<Note> notes_[2];  // what the reporters will send at the next refresh
    std::optional<std::pair<int, int>> cycleEdge_;  // (node, the descendant it names)
    // The mode the incremental manager is expected to have, which play() checks after each call.
    bool incrementalOn_ = true;
    bool divergent_ = false;  // the last refresh met a cycle or a missing object
    bool quiet_ = false;      // the refresh follows one that left nothing to ask
    std::vector<std::string> log_;
    // Empty as long as the managers agree; agreed() tests nothing else.
    std::string failure_;
    Stats stats_;
    // The worlds come last, so they go before the model they read.
    std::unique_ptr<World> full_;
    std::unique_ptr<World> incremental_;
};

}  // namespace

// The same arguments play the same scenario again, which is how a reported seed is followed up.
// The scenario puts back an environment variable at its end, and the environment belongs to the
// whole process, so two scenarios must not run at once on different threads.
Outcome compareOnScenario(unsigned seed, Skew skew, Shape shape) {
    Comparison comparison(seed, skew, shape);
    return comparison.run();
}

}  // namespace incremental
