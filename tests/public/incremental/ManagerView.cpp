// Reading a manager's queries, dump record and DOT picture into a View.
#include "ManagerView.h"

#include <algorithm>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

namespace incremental {

namespace {

// Turns a manager's answers into a map from aspect name to text, so that two hosts can be compared
// by plain string equality. Queries go into the map directly, while the DOT picture and the dump
// record are first parsed back into nodes and edges. Whether an aspect is written in its given
// order or sorted decides whether a difference in order alone counts as a disagreement. The final
// comparison walks two such maps side by side and relies on their sorted keys. Nodes appear as
// "type/name", without their primary flag.
std::string keyOf(const NodeInfo& node) { return node.type() + "/" + node.name(); }

// Two items give "[a/n1 b/n2]" and an empty list gives "[]", so an empty result still has a text
// to compare.
std::string listed(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += (i == 0 ? "" : " ") + items[i];
    }
    return out + "]";
}

std::string listed(const std::vector<NodeInfo>& nodes) {
    std::vector<std::string> keys;
    for (const NodeInfo& node : nodes) {
        keys.push_back(keyOf(node));
    }
    return listed(keys);
}

// Takes a copy to sort. Duplicates stay, so a node listed twice differs from one listed once.
std::string sortedList(std::vector<std::string> items) {
    std::sort(items.begin(), items.end());
    return listed(items);
}

std::string sortedList(const std::vector<NodeInfo>& nodes) {
    std::vector<std::string> keys;
    for (const NodeInfo& node : nodes) {
        keys.push_back(keyOf(node));
    }
    return sortedList(std::move(keys));
}

std::string listed(const std::set<std::string>& items) {
    return listed(std::vector<std::string>(items.begin(), items.end()));
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The dump record's vertices and edges ("child -> parent"), as sets. A
// record is "++++", its label, "++++", then one line per vertex in vertex
// order, "vertex: parent parent ...", and a "----" footer.
void addDump(View& view, const std::string& record) {
    // Sets that span all records in the text: a vertex or edge repeated in a later record adds
    // nothing here, and only the record count shows the repetition.
    std::set<std::string> vertices;
    std::set<std::string> edges;
    int marks = 0;
    bool label = false;
    for (const std::string& line : linesOf(record)) {
        if (line.rfind("++++", 0) == 0) {
            // Odd marks open a label and even ones close it: mark 1 sets the flag, mark 2 clears
            // it, and mark 3 opens the next record's label.
            label = ++marks % 2 == 1;  // the label sits between two marks
            continue;
        }
        const std::size_t colon = line.find(':');
        // The label test keeps a label that contains a colon from being read as a vertex.
        if (label || line.empty() || line.rfind("----", 0) == 0 || colon == std::string::npos) {
            continue;
        }
        // "a/n1: b/n2 c/n3" gives the vertex a/n1 and the edges "a/n1 -> b/n2" and "a/n1 -> c/n3".
        // A vertex with nothing after the colon adds no edge.
        const std::string vertex = line.substr(0, colon);
        vertices.insert(vertex);
        std::istringstream parents(line.substr(colon + 1));
        for (std::string parent; parents >> parent;) {
            edges.insert(vertex + " -> " + parent);
        }
    }
    view["dump records"] = std::to_string(marks / 2);
    view["dump vertices"] = listed(vertices);
    view["dump edges"] = listed(edges);
}

// writeDot's nodes (each with its label, tooltip and look) and edges, by
// node name. Node lines are `  n<k> [label="type/name\n...", ...];`, edge
// lines `  n<i> -> n<j>;`; the legend's nodes are named legend<k>.
void addDot(View& view, const std::string& dot) {
    std::map<std::string, std::string> names;  // n<k> -> type/name
    std::set<std::string> edges;
    // Edges are kept by id until all lines are read, so an edge line may come before the lines of
    // the nodes it joins.
    std::vector<std::pair<std::string, std::string>> edgeIds;
    int nodes = 0;
    for (const std::string& line : linesOf(dot)) {
        if (line.rfind("  n", 0) != 0) {
            continue;
        }
        const std::size_t arrow = line.find(" -> ");
        if (arrow != std::string::npos) {
            const std::size_t end = line.find(';', arrow);
            // For "  n3 -> n7;" the arrow is found at 4 and the semicolon at 10, which gives "n3"
            // and "n7".
            edgeIds.emplace_back(line.substr(2, arrow - 2),
                                 line.substr(arrow + 4, end - (arrow + 4)));
            continue;
        }
        const std::size_t open = line.find(" [label=\"");
        if (open == std::string::npos) {
            continue;
        }
        const std::string id = line.substr(2, open - 2);
        // 9 is the length of the text searched for above, so this is the first character after the
        // opening quote.
        const std::size_t nameBegin = open + 9;
        // Looks for a backslash followed by the letter n, as DOT writes a line break inside a
        // label; real line breaks were already used up by the splitting.
        const std::size_t nameEnd = line.find("\\n", nameBegin);
        const std::string name = line.substr(nameBegin, nameEnd - nameBegin);
        names[id] = name;
        // Starts at the bracket and so leaves out the n<k> id, which may differ between two
        // managers that show the same node.
        view["writeDot node " + name] = line.substr(open + 1);
        // Counted apart from the map, where two node lines with the same name would fall into one
        // aspect.
        ++nodes;
    }
    for (const auto& [child, parent] : edgeIds) {
        const auto c = names.find(child);
        const auto p = names.find(parent);
        // An id without a node line shows up as "?n7" instead of being dropped, so a dangling edge
        // stays visible.
        edges.insert((c == names.end() ? "?" + child : c->second) + " -> " +
                     (p == names.end() ? "?" + parent : p->second));
    }
    view["writeDot node count"] = std::to_string(nodes);
    view["writeDot edges"] = listed(edges);
    // Counts lines, not distinct edges, so an edge drawn twice is noticed although the set holds
    // it once.
    view["writeDot edge lines"] = std::to_string(edgeIds.size());
}

std::string statusText(const std::optional<UpdateStatus>& status) {
    if (!status) {
        return "none";
    }
    // The quotes make an empty message visible, and "none" keeps a missing status apart from one
    // with result 0.
    return std::to_string(status->result) + " \"" + status->message + "\"";
}

}  // namespace

View viewOf(World& world, bool afterRefresh) {
    // Two worlds share the dump-file variable, so it has to point at this world's file before its
    // manager is queried.
    world.enter();
    const DependencyManager& manager = world.manager();
    View view;
    view["allNodes"] = listed(manager.allNodes());
    for (const char* type : kTypes) {
        view[std::string("nodesOfType ") + type] = listed(manager.nodesOfType(type));
    }
    // A type outside kTypes, to compare the answers for a type the lists above do not cover.
    view["nodesOfType zz"] = listed(manager.nodesOfType("zz"));
    view["getInError"] = listed(manager.getInError());
    view["getBlockedByError"] = listed(manager.getBlockedByError());
    view["getSuppressed"] = listed(manager.getSuppressed());
    view["getSuppressedByDependency"] = listed(manager.getSuppressedByDependency());
    view["getPending"] = listed(manager.getPending());
    const HostModel& model = world.model();
    // Asks about each node of the model, whether or not the manager has it, so two worlds over one
    // model get the same aspect names.
    for (int i = 0; i < model.size(); ++i) {
        const NodeInfo node = model.info(i);
        view["getLastUpdateStatus " + model.key(i)] =
            statusText(manager.getLastUpdateStatus(node));
        view["getBlockingCauses " + model.key(i)] = listed(manager.getBlockingCauses(node));
    }
    view["changeCutoff"] = manager.changeCutoff() ? "on" : "off";

    std::ostringstream dot;
    manager.writeDot(dot);
    addDot(view, dot.str());

    // Two views to be compared need the same flag, otherwise these aspects are reported as absent
    // on one side.
    if (afterRefresh) {
        world.clearDump();
        view["unreferencedNodes"] = sortedList(manager.unreferencedNodes());
        // Read before the queries by type below, so that nothing they might write gets into this
        // record.
        addDump(view, world.readDump());
        for (const char* type : kTypes) {
            view[std::string("unreferencedNodesOfType ") + type] =
                sortedList(manager.unreferencedNodesOfType(type));
        }
    }
    return view;
}

// The counts of parent questions are left out, because an incremental manager may ask fewer nodes
// than a full one.
View viewOfTrace(const Trace& trace) {
    View view;
    view["CREATE events"] = sortedList(trace.created);
    view["DELETE events"] = sortedList(trace.deleted);
    view["update calls"] = listed(trace.updates);
    view["nodeUpdated calls"] = listed(trace.nodeUpdated);
    view["nodeDeleted calls"] = sortedList(trace.nodeDeleted);
    view["prune calls"] = listed(trace.prunes);
    return view;
}

std::string differences(const View& expected, const View& actual, const std::string& expectedName,
                        const std::string& actualName, int limit) {
    static const std::string absent = "(absent)";
    std::string out;
    int shown = 0;
    int more = 0;
    const auto report = [&](const std::string& aspect, const std::string& want,
                            const std::string& got) {
        // Past the limit, differences are only counted, so the text is non-empty whenever the
        // views differ, even with a limit of 0.
        if (shown == limit) {
            ++more;
            return;
        }
        ++shown;
        out += "  " + aspect + ":\n    " + expectedName + ": " + want + "\n    " + actualName +
               ": " + got + "\n";
    };
    // Both maps are sorted by aspect: one merge-like pass.
    auto want = expected.begin();
    auto got = actual.begin();
    while (want != expected.end() || got != actual.end()) {
        // The smaller name is missing on the other side. With aspects a and c expected and b and c
        // actual, a is reported as absent from actual, b as absent from expected, and then the two
        // texts of c are compared.
        if (got == actual.end() || (want != expected.end() && want->first < got->first)) {
            report(want->first, want->second, absent);
            ++want;
        } else if (want == expected.end() || got->first < want->first) {
            report(got->first, absent, got->second);
            ++got;
        } else {
            if (want->second != got->second) {
                report(want->first, want->second, got->second);
            }
            ++want;
            ++got;
        }
    }
    if (more > 0) {
        out += "  ... and " + std::to_string(more) + " more aspects\n";
    }
    return out;
}

}  // namespace incremental
