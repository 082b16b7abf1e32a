// What a host can see of its manager, as named aspects that two worlds can
// be compared by.
//
// Each aspect is a name ("getPending", "writeDot node a/n3", "update
// calls", ...) and a canonical text. Where a result's order may follow the
// walk or the order in which nodes entered the graph (unreferenced nodes,
// "CREATE" and "DELETE" events, deletions heard by listeners, the dump
// record's vertices and edges, the picture's nodes and edges), the text is
// the sorted multiset or set; everything else keeps its order.
#pragma once

#include "ComparisonWorld.h"

#include <map>
#include <string>

namespace incremental {

using View = std::map<std::string, std::string>;

// The queries, the parent picture of writeDot and the modes. With
// `afterRefresh`, also the unreferenced nodes and the dump record that one
// unreferencedNodes() call appends (the world's dump file is emptied first).
View viewOf(World& world, bool afterRefresh);

// The world's trace since it was last cleared.
View viewOfTrace(const Trace& trace);

// The aspects in which two views differ, one line each ("  aspect:\n
// expected ...\n    got ..."), at most `limit` of them; empty when equal.
std::string differences(const View& expected, const View& actual, const std::string& expectedName,
                        const std::string& actualName, int limit = 12);

}  // namespace incremental
