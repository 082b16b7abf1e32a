// Scripted host scenarios for fault injection.
//
// A Script is made from a seed: a small random acyclic graph over three
// types (some nodes without an object, accepted by a not-found handler; some
// parent lists with repeats and implementation nodes), and a list of host
// steps: notifications, suppressions, new answers, what the change reporters
// will report and which nodes the pruners will remove at the next refresh,
// every refresh form, and copies, moves and assignments of the manager.
//
// runScript() plays a script on a fresh host, counting the callbacks of each
// kind; given a plan, the planned callback throws, and the run checks what
// follows (see FaultScenario.cpp). Runs are deterministic: the run with a
// plan makes the same calls as the run without one up to the fault.
#pragma once

#include <support/FaultHost.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace faults {

struct ScriptedNode {
    std::string type;
    std::string name;
    bool ghost = false;    // no source serves it; a not-found handler accepts it
    int source = 0;        // which of the two sources serves it
    bool primary = true;   // the primary flag of every NodeInfo naming it
    int answer = UpdateStatus::Updated;
    int listenerAnswer = 0;
    std::vector<int> parents;  // lower indices, repeats allowed; -1: an implementation node
};

struct Step {
    enum class Op {
        Notify,             // items: one (node, event); node -1 is an implementation node
        Suppress,           // items: nodes, as one vector
        Unsuppress,
        SuppressOne,        // items: one node
        UnsuppressOne,
        SetAnswers,         // items: (node, answer)
        SetListenerAnswers, // items: (node, answer)
        ArmReporter,        // which: reporter; items: (node, event) to report at its next call
        ArmPruner,          // which: pruner; items: nodes it removes while unreferenced
        RefreshOnly,        // refreshDependencies()
        RefreshAll,         // refreshDependenciesAndUpdateNodes()
        RefreshType,        // refreshDependenciesAndUpdateNodes(type)
        RefreshVector,      // refreshDependenciesAndUpdateNodes(items' nodes)
        CopyOrMove,         // which: how (see FaultScenario.cpp)
    };
    struct Item {
        int node = 0;
        int value = 0;
    };

    Op op = Op::RefreshAll;
    int which = 0;
    std::string type;
    std::vector<Item> items;
};

struct Script {
    unsigned seed = 0;
    std::vector<ScriptedNode> nodes;
    std::vector<Step> steps;
};

Script makeScript(unsigned seed);

// The script in a few lines, for failure messages.
std::string describe(const Script& script);

// The refresh modes every manager of a run is given (copies, moves and
// assignments keep them).
// Threads: full refresh, with the update() calls on three update threads.
enum class Mode { Full, Incremental, IncrementalAndCutoff, Threads };

const char* modeName(Mode mode);

struct Outcome {
    std::array<int, faulthost::kKindCount> counts{};  // callbacks made by the steps, by kind
    std::vector<std::string> problems;                // empty when every check held
};

// Plays the script in `mode`; with a plan, the planned callback throws.
Outcome runScript(const Script& script, const std::optional<faulthost::Plan>& plan,
                  Mode mode = Mode::Full);

}  // namespace faults
