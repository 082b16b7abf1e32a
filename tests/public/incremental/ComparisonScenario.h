// Randomized host scenarios played through two managers at once: one with
// incremental refresh, one doing full refreshes.
//
// From a seed, a host (a random acyclic graph of 8 to 32 objects over three
// types) and a run of host operations are made, and every operation is
// applied to two Worlds over the same host (ComparisonWorld.h). The host
// keeps the incremental promise: a parent list changes only together with a
// report of its node (made at once, or by a change reporter at the next
// refresh), or when a node it names is removed; a node the manager does
// not store may change without one. Each node keeps one primary flag, and
// every node has an object.
//
// The operations: new parent lists (parents added, removed, repeated,
// reordered; new nodes among them), reports, deletions (at once, by a
// reporter, by pruners that remove some unreferenced nodes; the object kept
// or withdrawn, children keeping or dropping the node), new update and
// listener answers, suppression, all four refresh forms (an unknown type,
// and lists with new nodes, among them), a cycle made by a reported node
// naming a descendant and later broken, the incremental mode switched off
// and on, copies, moves and assignments of both managers, the change cutoff
// set off, late listener registrations.
//
// After every operation both calls must have ended alike (both returned,
// or both threw the same type with the same first line of what()). After a
// refresh, the views of both managers (ManagerView.h: every query, the
// unreferenced nodes, the dump record, the DOT picture) and their traces
// since the last comparison (events, update calls, listener calls, pruner
// calls) must agree, and the incremental manager must ask no node for its
// parents more often than the full one (and none at all in the quiet
// refresh that ends every scenario). Other operations compare the views
// without the unreferenced nodes and the dump. A refresh that ends in a
// cycle or a missing object leaves state that depends on where the walk met
// the error, so after one only the next successful refresh is compared
// (with the traces gathered since) and the operations in between touch only
// what both stores must agree on.
//
// Everything is deterministic per seed: the operations are chosen from the
// seed and the full manager's state only.
#pragma once

#include "ComparisonWorld.h"

#include <string>

namespace incremental {

struct Stats {
    long scenarios = 0;
    long operations = 0;
    long refreshes = 0;
    long cycleErrors = 0;
    long missingObjectErrors = 0;
    long recoveries = 0;       // successful refreshes after an error
    long prunedNodes = 0;      // DELETE events heard during refreshes
    long createdInRefreshes = 0;
    long updateCalls = 0;
    long reportedEdits = 0;
    long unreportedEdits = 0;  // of nodes not stored
    long deletions = 0;
    long copies = 0;
    long modeSwitches = 0;
    long asksFull = 0;         // parent requests, full manager
    long asksIncremental = 0;  // parent requests, incremental manager

    void add(const Stats& other);
    std::string summary() const;
};

struct Outcome {
    bool agreed = true;
    std::string report;  // the first disagreement, the host and the operation log
    Stats stats;
};

// How large a host a scenario makes.
enum class Shape {
    Small,  // 8 to 32 nodes, every kind of operation
    // 2500 to 3000 nodes, most of them removed at once, twice, with some
    // ordinary operations (no cycles) around: the graph bookkeeping of the
    // incremental manager must stay right when removals pile up. The views
    // are compared after refreshes only.
    Large,
};

// Plays the scenario of `seed`; the incremental manager's host is skewed as
// given (Skew::None for the real comparison).
Outcome compareOnScenario(unsigned seed, Skew skew = Skew::None, Shape shape = Shape::Small);

}  // namespace incremental
