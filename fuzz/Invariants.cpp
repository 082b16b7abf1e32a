// The invariant checks of the fuzz target.
#include "Invariants.h"

#include "FuzzWorld.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>

namespace fuzzhost {

// Cross-checks what a DependencyManager reports through one query against what it reports through
// the others, and calls fail, which does not return, at the first contradiction. compareBytes
// defines the type-then-name order that the sorted-list checks and binary searches rest on, so
// ordering is verified before lists are compared. checkQueries, checkWhyQueries and checkDot also
// compare the clientCalls counter before and after, since reading a manager must not run client
// code. checkExpandedGraph and hasCycle work from the parent lists a refresh fetched instead. The
// state kept here between calls is the DOT byte budget, which startInput refills.
int compareBytes(const std::string& left, const std::string& right) {
    // memcmp compares as unsigned char, whatever the signedness of char.
    const std::size_t common = left.size() < right.size() ? left.size() : right.size();
    // The lengths come from size(), so zero bytes inside a name take part in the comparison. With
    // no common bytes the result is 0 and the lengths decide.
    const int byBytes = common == 0 ? 0 : std::memcmp(left.data(), right.data(), common);
    if (byBytes != 0) {
        return byBytes < 0 ? -1 : 1;
    }
    // One string is a prefix of the other here, so the shorter sorts first: "ab" against "abc"
    // gives -1.
    if (left.size() == right.size()) {
        return 0;
    }
    return left.size() < right.size() ? -1 : 1;
}

// A strict order: a node is not less than itself. The name counts only when the types are equal,
// so ("a", "z") comes before ("b", "a"). requireSubset and sortedContains need lists sorted by
// exactly this function.
bool lessByTypeThenName(const NodeInfo& left, const NodeInfo& right) {
    const int byType = compareBytes(left.type(), right.type());
    return byType != 0 ? byType < 0 : compareBytes(left.name(), right.name()) < 0;
}

// Identity is type and name alone. Flags such as isImplementation are ignored, so two NodeInfo
// values that differ only in flags count as the same node.
bool sameNode(const NodeInfo& left, const NodeInfo& right) {
    return left.type() == right.type() && left.name() == right.name();
}

// A linear scan that makes no assumption about order; sortedContains is the faster choice for
// lists already known to be sorted.
bool containsNode(const std::vector<NodeInfo>& nodes, const NodeInfo& node) {
    for (const NodeInfo& candidate : nodes) {
        if (sameNode(candidate, node)) {
            return true;
        }
    }
    return false;
}

namespace {

// Strict order also rules out duplicates, because two equal neighbours are not less than each
// other. An empty list or a single entry passes the first loop without a comparison.
void requireOrdered(const std::vector<NodeInfo>& nodes, const char* query) {
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        if (!lessByTypeThenName(nodes[i - 1], nodes[i])) {
            fail(std::string(query) + ": not in strict type-then-name order at entry " +
                 std::to_string(i));
        }
    }
    for (const NodeInfo& node : nodes) {
        if (node.isImplementation()) {
            fail(std::string(query) + ": lists an implementation node");
        }
    }
}

// Keeps the input order, so the result can be compared position by position with what a by-type
// query returns.
std::vector<NodeInfo> ofType(const std::vector<NodeInfo>& nodes, const std::string& type) {
    std::vector<NodeInfo> out;
    for (const NodeInfo& node : nodes) {
        if (node.type() == type) {
            out.push_back(node);
        }
    }
    return out;
}

// Compares by position, so the same nodes in a different order count as a difference. The lengths
// are compared first, which keeps right[i] in range. The message gives only the two sizes, which
// can be equal when the contents differ.
void requireEqual(const std::vector<NodeInfo>& left, const std::vector<NodeInfo>& right,
                  const std::string& what) {
    bool equal = left.size() == right.size();
    for (std::size_t i = 0; equal && i < left.size(); ++i) {
        equal = sameNode(left[i], right[i]);
    }
    if (!equal) {
        fail(what + ": " + std::to_string(left.size()) + " entries against " +
             std::to_string(right.size()));
    }
}

}  // namespace

// Both vectors are ordered, so one merge walk decides.
void requireSubset(const std::vector<NodeInfo>& part, const std::vector<NodeInfo>& all,
                   const char* what) {
    std::size_t at = 0;
    for (const NodeInfo& node : part) {
        // The position in all never moves back, so the walk is linear, but an unsorted part would
        // be reported as a failure even if each of its nodes were present. For part {b, d} and all
        // {a, b, c, d}, it stops at index 1 and then at index 3.
        while (at < all.size() && lessByTypeThenName(all[at], node)) {
            ++at;
        }
        if (at == all.size() || !sameNode(all[at], node)) {
            fail(std::string(what) + ": lists a node the larger set does not");
        }
    }
}

// Takes the full lists, filtered here, as the reference for the by-type queries. A type with no
// nodes is a valid argument: both sides must then be empty.
void checkTypeQueries(const DependencyManager& manager, const std::string& type) {
    requireEqual(manager.nodesOfType(type), ofType(manager.allNodes(), type), "nodesOfType");
    requireEqual(manager.unreferencedNodesOfType(type), ofType(manager.unreferencedNodes(), type),
                 "unreferencedNodesOfType");
}

// Asks three queries separately, since a leftover could show up in the pending or unreferenced
// list even when allNodes is already empty.
void requireEmpty(const DependencyManager& manager, const char* what) {
    if (!manager.allNodes().empty()) {
        fail(std::string(what) + ": the manager still lists nodes");
    }
    if (!manager.unreferencedNodes().empty()) {
        fail(std::string(what) + ": the manager still lists unreferenced nodes");
    }
    if (!manager.getPending().empty()) {
        fail(std::string(what) + ": the manager still lists pending nodes");
    }
}

namespace {

// The byte scans below check output, they do not steer the fuzzer: clang
// leaves them out of the coverage instrumentation, whose comparison tracing
// made them the slowest part of inputs with long names.
#if defined(__clang__)
#define DEPGRAPH_FUZZ_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define DEPGRAPH_FUZZ_NO_COVERAGE
#endif

DEPGRAPH_FUZZ_NO_COVERAGE bool validUtf8(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = 1;
        std::uint32_t value = lead;
        if (lead >= 0x80) {
            // Leads 0xC0 and 0xC1 could only start overlong two-byte forms, and leads above 0xF4
            // would exceed 0x10FFFF, so both ranges end in the final rejection, as does a stray
            // continuation byte.
            if (lead >= 0xC2 && lead <= 0xDF) {
                length = 2;
                value = lead & 0x1F;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                length = 3;
                value = lead & 0x0F;
            } else if (lead >= 0xF0 && lead <= 0xF4) {
                length = 4;
                value = lead & 0x07;
            } else {
                return false;
            }
            // Must come before the loop below, which reads length - 1 bytes past the lead; a
            // sequence cut off by the end of the text is invalid.
            if (text.size() - at < length) {
                return false;
            }
            for (std::size_t i = 1; i < length; ++i) {
                const auto next = static_cast<unsigned char>(text[at + i]);
                if ((next & 0xC0) != 0x80) {
                    return false;
                }
                // Each continuation byte adds six bits. For E2 82 AC the lead leaves 2, the next
                // byte makes 0x82, and the last makes 0x20AC.
                value = (value << 6) | (next & 0x3F);
            }
            // Indexed by sequence length, the smallest value that needs that many bytes. E0 80 80
            // decodes to 0, below the 0x800 required of three bytes, so it is refused as overlong.
            // The other conditions refuse surrogates and values past the end of Unicode.
            const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
                return false;
            }
        }
        at += length;
    }
    return true;
}

// Whether `text` holds a control byte other than a line feed.
DEPGRAPH_FUZZ_NO_COVERAGE bool hasControlByte(const std::string& text) {
    for (const char c : text) {
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would otherwise be
        // negative and pass for control bytes.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n') || byte == 0x7F) {
            return true;
        }
    }
    return false;
}

// The position after the DOT quoted string that opens at line[at], read as
// Graphviz's scanner does (\" is a quote inside the string, any other
// backslash stays), or npos when the string does not end on the line.
DEPGRAPH_FUZZ_NO_COVERAGE std::size_t quotedEnd(std::string_view line, std::size_t at) {
    // Starts after the opening quote. For "a\"b" with the opening quote at 0, the escaped quote at
    // 3 is skipped together with its backslash, the quote at 5 closes the string, and 6 is
    // returned.
    for (std::size_t i = at + 1; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
            ++i;
        } else if (line[i] == '"') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// Whether `line` holds `prefix` and a number at `at`; reads both.
bool numberedNode(std::string_view line, std::string_view prefix, std::size_t& at,
                  std::size_t& number) {
    // On a wrong prefix, at stays where it was. If the prefix matches but no digit follows, at has
    // already moved past the prefix, so a caller must not go on using it after a false result.
    if (line.substr(at, prefix.size()) != prefix) {
        return false;
    }
    at += prefix.size();
    const std::size_t start = at;
    number = 0;
    // Reads at most nine digits, so number stays below 1000000000 and cannot overflow. A tenth
    // digit is left in the line, where the caller's check of the text that follows rejects it.
    while (at < line.size() && line[at] >= '0' && line[at] <= '9' && at - start < 9) {
        number = number * 10 + static_cast<std::size_t>(line[at] - '0');
        ++at;
    }
    return at > start;
}

// The first state of each stored node, as the queries tell: a node in none
// of the flag queries is drawn pending exactly when getPending lists it.
std::vector<std::string> expectedStates(const DependencyManager& manager,
                                        const std::vector<NodeInfo>& all) {
    const std::vector<NodeInfo> suppressed = manager.getSuppressed();
    const std::vector<NodeInfo> inError = manager.getInError();
    const std::vector<NodeInfo> blocked = manager.getBlockedByError();
    const std::vector<NodeInfo> heldBack = manager.getSuppressedByDependency();
    const std::vector<NodeInfo> pending = manager.getPending();
    std::vector<std::string> states;
    // The result runs parallel to all, one state per index. The order of the tests is the
    // precedence: a node listed both as in error and as pending is expected as "in error", and
    // "updated" is left for nodes in none of the five lists.
    for (const NodeInfo& node : all) {
        if (containsNode(suppressed, node)) {
            states.emplace_back("suppressed");
        } else if (containsNode(inError, node)) {
            states.emplace_back("in error");
        } else if (containsNode(blocked, node)) {
            states.emplace_back("blocked by error");
        } else if (containsNode(heldBack, node)) {
            states.emplace_back("suppressed by dependency");
        } else if (containsNode(pending, node)) {
            states.emplace_back("pending");
        } else {
            states.emplace_back("updated");
        }
    }
    return states;
}

}  // namespace

namespace {

// 4 MiB of DOT text per input, which bounds the time spent on scanning the output of large graphs.
constexpr std::size_t kDotBudget = std::size_t(4) << 20;
std::size_t dotBytesLeft = kDotBudget;

}  // namespace

// The budget outlives a single input, so this has to run before each one; otherwise an input would
// start with whatever its predecessor left, and checkDot might skip its work.
void startInput() { dotBytesLeft = kDotBudget; }

void checkDot(const DependencyManager& manager) {
    // Once the budget is spent, the calls that follow do nothing until startInput runs again. An
    // output that crosses the limit is still checked in full, because the test comes before
    // writing.
    if (dotBytesLeft == 0) {
        return;
    }
    std::ostringstream out;
    const std::uint64_t callsBefore = clientCalls();
    manager.writeDot(out);
    if (clientCalls() != callsBefore) {
        fail("writeDot called a client");
    }
    const std::string dot = out.str();
    // Subtracts no more than what is left, since the unsigned counter would otherwise wrap round
    // to a huge budget.
    dotBytesLeft -= dot.size() < dotBytesLeft ? dot.size() : dotBytesLeft;
    const std::vector<NodeInfo> all = manager.allNodes();

    if (!validUtf8(dot)) {
        fail("writeDot: the output is not valid UTF-8");
    }
    if (hasControlByte(dot)) {
        fail("writeDot: a control byte in the output");
    }
    const std::string head = "digraph depgraph {\n";
    const std::string tail = "}\n";
    // The size test stands before the tail comparison so that the subtraction there cannot wrap.
    // It also makes sure that head and tail do not overlap, which the body's length below relies
    // on.
    if (dot.compare(0, head.size(), head) != 0 || dot.size() < head.size() + tail.size() ||
        dot.compare(dot.size() - tail.size(), tail.size(), tail) != 0) {
        fail("writeDot: not a digraph depgraph { ... }");
    }

    const std::vector<std::string> states = expectedStates(manager, all);
    std::size_t nodeLines = 0;
    const std::string_view body =
        std::string_view(dot).substr(head.size(), dot.size() - head.size() - tail.size());
    for (std::size_t lineStart = 0; lineStart < body.size();) {
        std::size_t lineEnd = body.find('\n', lineStart);
        // A last line without a line feed ends at the end of the body; lineStart then passes
        // body.size() and the loop stops.
        if (lineEnd == std::string_view::npos) {
            lineEnd = body.size();
        }
        const std::string_view line = body.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;

        // Every quoted string of every statement ends on its line.
        std::size_t labelEnd = std::string_view::npos;
        // Each search resumes after the closing quote of the previous string, so the quotes found
        // here are opening ones and text inside a label cannot be taken for a new string.
        for (std::size_t at = line.find('"'); at != std::string_view::npos;
             at = line.find('"', at)) {
            const std::size_t end = quotedEnd(line, at);
            if (end == std::string_view::npos) {
                fail("writeDot: a quoted string runs past the end of its line");
            }
            if (labelEnd == std::string_view::npos) {
                labelEnd = end;  // the first string of a node statement is its label
            }
            at = end;
        }

        std::size_t at = 0;
        std::size_t number = 0;
        // A line that begins with "  n" but continues with a letter, such as "  node", fails here
        // for want of a digit and is skipped too.
        if (!numberedNode(line, "  n", at, number)) {
            continue;  // the header, the legend
        }
        // The numbers on both ends are positions in allNodes, so each has to be below its size.
        // Nothing but a semicolon may follow the second number.
        if (line.substr(at, 4) == " -> ") {
            std::size_t parent = 0;
            if (!numberedNode(line, " -> n", at, parent) || line.substr(at) != ";" ||
                number >= all.size() || parent >= all.size()) {
                fail("writeDot: an edge that is not between two drawn nodes");
            }
            continue;
        }
        // Node statements must count up from 0 without gaps, which ties statement k to all[k] and
        // states[k]. The bound on nodeLines keeps the lookup in states below in range.
        if (line.substr(at, 9) != " [label=\"" || number != nodeLines ||
            nodeLines >= all.size()) {
            fail("writeDot: node statements out of order, malformed or more than stored");
        }
        // The label is the name, \n (a line break for Graphviz), the state,
        // then a line each for why the node waits. Every backslash of the
        // label starts a pair (\\, \" or a line break), so the line breaks
        // are found by walking the pairs.
        const std::string_view label = line.substr(at + 9, labelEnd - 1 - (at + 9));
        std::size_t breaks[2] = {std::string_view::npos, std::string_view::npos};
        std::size_t found = 0;
        // Stepping over both characters of a pair keeps an escaped backslash followed by a plain n
        // from being read as a line break. Two breaks are enough, as the state lies between the
        // first and the second.
        for (std::size_t i = 0; i + 1 < label.size() && found < 2; ++i) {
            if (label[i] == '\\') {
                if (label[i + 1] == 'n') {
                    breaks[found++] = i;
                }
                ++i;
            }
        }
        if (found == 0) {
            fail("writeDot: a node label without its state");
        }
        // With the label abc\npending\nwhy the breaks are at 3 and 12, so the state starts at 5
        // and has 12 - 3 - 2 = 7 characters. With a single break it runs to the end of the label.
        std::string_view state = label.substr(breaks[0] + 2, found == 2 ? breaks[1] - breaks[0] - 2
                                                                         : std::string_view::npos);
        const std::string_view unreferenced = ", unreferenced";
        // The suffix is an addition to the state, not one of the words expectedStates returns, so
        // it is removed before the comparison.
        if (state.size() > unreferenced.size() &&
            state.substr(state.size() - unreferenced.size()) == unreferenced) {
            state.remove_suffix(unreferenced.size());
        }
        const std::string& expected = states[nodeLines];
        if (state != expected) {
            fail("writeDot: node " + std::to_string(nodeLines) + " drawn as \"" +
                 std::string(state) + "\", the queries say \"" + expected + "\"");
        }
        ++nodeLines;
    }
    // Surplus statements already failed in the loop, so this catches stored nodes that were never
    // drawn.
    if (nodeLines != all.size()) {
        fail("writeDot: " + std::to_string(nodeLines) + " node statements for " +
             std::to_string(all.size()) + " stored nodes");
    }
}

// Pass idle as true only when the manager is not pruning, because the last step then requires a
// notify to be accepted. unreferenced adds the unreferenced-node queries to the check.
void checkQueries(DependencyManager& manager, bool idle, bool unreferenced) {
    const std::uint64_t callsBefore = clientCalls();
    const std::vector<NodeInfo> all = manager.allNodes();
    requireOrdered(all, "allNodes");

    const struct {
        const char* name;
        std::vector<NodeInfo> nodes;
    } flagged[] = {
        {"getInError", manager.getInError()},
        {"getBlockedByError", manager.getBlockedByError()},
        {"getSuppressed", manager.getSuppressed()},
        {"getSuppressedByDependency", manager.getSuppressedByDependency()},
        {"getPending", manager.getPending()},
    };
    for (const auto& query : flagged) {
        // Order has to be established first: requireSubset walks both lists in step and would
        // misjudge an unsorted one.
        requireOrdered(query.nodes, query.name);
        requireSubset(query.nodes, all, query.name);
    }
    // A failed, blocked or held back node stays pending until an own update
    // of it succeeds, which clears all three flags.
    const std::vector<NodeInfo>& pending = flagged[4].nodes;
    // The indexes follow the table above: 0 is in error, 1 blocked, 3 suppressed by dependency.
    // The list at 2, getSuppressed, is only required to be a subset of the stored nodes, so
    // reordering the table would change which rule applies to which query.
    requireSubset(flagged[0].nodes, pending, "a node in error that is not pending");
    requireSubset(flagged[1].nodes, pending, "a node blocked by error that is not pending");
    requireSubset(flagged[3].nodes, pending,
                  "a node suppressed by dependency that is not pending");

    // nodesOfType for every type present, and for one nobody uses.
    std::size_t typeStart = 0;
    while (typeStart < all.size()) {
        const std::string type = all[typeStart].type();
        std::size_t typeEnd = typeStart;
        // allNodes was found ordered, so the nodes of one type are neighbours. For types A, A, B
        // the slices are [0, 2) and [2, 3), and each distinct type is queried once.
        while (typeEnd < all.size() && all[typeEnd].type() == type) {
            ++typeEnd;
        }
        const std::vector<NodeInfo> expected(all.begin() + static_cast<std::ptrdiff_t>(typeStart),
                                             all.begin() + static_cast<std::ptrdiff_t>(typeEnd));
        requireEqual(manager.nodesOfType(type), expected, "nodesOfType");
        typeStart = typeEnd;
    }
    if (!manager.nodesOfType("\x01 no such type").empty()) {
        fail("nodesOfType: nodes of a type nobody used");
    }

    // Tries a single type, the last in order, rather than each type present.
    if (unreferenced) {
        const std::string type = all.empty() ? std::string() : all.back().type();
        requireEqual(manager.unreferencedNodesOfType(type),
                     ofType(manager.unreferencedNodes(), type), "unreferencedNodesOfType");
    }

    if (clientCalls() != callsBefore) {
        fail("a query called a client");
    }

    // The event value 3 is used to learn whether notify still refuses calls. Any exception,
    // whatever its type, counts as a guard left set.
    if (idle) {
        try {
            manager.notify(static_cast<INodeListener::Event>(3), NodeInfo("", ""));
        } catch (...) {
            fail("an unknown event is refused outside pruning: the pruning guard is stuck");
        }
    }
}

namespace {

// How many stored nodes one checkWhyQueries call asks about.
constexpr std::size_t kWhyNodesChecked = 96;

// A binary search, valid only for lists in the order of lessByTypeThenName. lower_bound gives the
// first node not less than the one sought, which still has to be compared for equality.
bool sortedContains(const std::vector<NodeInfo>& nodes, const NodeInfo& node) {
    const auto at = std::lower_bound(nodes.begin(), nodes.end(), node, lessByTypeThenName);
    return at != nodes.end() && sameNode(*at, node);
}

}  // namespace

void checkWhyQueries(const DependencyManager& manager, const std::vector<NodeInfo>& extra) {
    const std::uint64_t callsBefore = clientCalls();
    const std::vector<NodeInfo> all = manager.allNodes();
    const std::vector<NodeInfo> inError = manager.getInError();
    const std::vector<NodeInfo> blocked = manager.getBlockedByError();
    const std::vector<NodeInfo> suppressed = manager.getSuppressed();
    const std::vector<NodeInfo> heldBack = manager.getSuppressedByDependency();
    const std::vector<NodeInfo> pending = manager.getPending();

    // Takes the first 96 stored nodes at most, so the cost per call stays bounded on large graphs.
    // The nodes in extra are asked about as well; they may be unknown to the manager or repeat
    // stored ones.
    std::vector<NodeInfo> asked(all.begin(),
                                all.begin() + static_cast<std::ptrdiff_t>(
                                                  std::min(all.size(), kWhyNodesChecked)));
    asked.insert(asked.end(), extra.begin(), extra.end());
    for (const NodeInfo& node : asked) {
        const bool stored = sortedContains(all, node);
        const std::optional<UpdateStatus> status = manager.getLastUpdateStatus(node);
        const std::vector<NodeInfo> causes = manager.getBlockingCauses(node);
        // A node the manager does not store must have neither a status nor causes, and the checks
        // that follow apply only to stored nodes.
        if (!stored) {
            if (status) {
                fail("getLastUpdateStatus: a status for a node that is not stored");
            }
            if (!causes.empty()) {
                fail("getBlockingCauses: causes for a node that is not stored");
            }
            continue;
        }
        // result is tested as a bit mask. A node without a status counts as not failed, so it must
        // not be listed as in error either; the comparison below works in both directions.
        const bool lastFailedWithError =
            status && (status->result & UpdateStatus::Error) != 0;
        if (lastFailedWithError != sortedContains(inError, node)) {
            fail(lastFailedWithError
                     ? "getLastUpdateStatus carries Error for a node that is not in error"
                     : "a node in error whose last own update, by getLastUpdateStatus, did not fail");
        }
        // Runs in one direction only: a failed or suppressed last update requires the node to be
        // pending, but a pending node need not have such a status.
        if (status && (status->result & (UpdateStatus::Suppressed | UpdateStatus::Error)) != 0 &&
            !sortedContains(pending, node)) {
            fail("a node whose last own update failed is not pending");
        }

        requireOrdered(causes, "getBlockingCauses");
        requireSubset(causes, all, "getBlockingCauses");
        const bool isBlocked = sortedContains(blocked, node);
        const bool isHeldBack = sortedContains(heldBack, node);
        if (!isBlocked && !isHeldBack && !causes.empty()) {
            fail("getBlockingCauses: causes for a node neither blocked nor suppressed by dependency");
        }
        // A node can be blocked and held back at once, so each cause needs to fit just one of the
        // two reasons. An empty list is accepted even for a blocked node.
        for (const NodeInfo& cause : causes) {
            if (!(isBlocked && sortedContains(inError, cause)) &&
                !(isHeldBack && sortedContains(suppressed, cause))) {
                fail("getBlockingCauses: a cause that neither is in error where the node is "
                     "blocked nor suppressed where the node is held back");
            }
        }
    }
    if (clientCalls() != callsBefore) {
        fail("a why-query called a client");
    }
}

// Equality is judged through the queries and the two refresh settings. The prefix put before each
// query name tells which comparison of which caller failed.
void requireSameNodes(const DependencyManager& left, const DependencyManager& right,
                      const char* what) {
    const std::string prefix(what);
    requireEqual(left.allNodes(), right.allNodes(), prefix + ": allNodes");
    requireEqual(left.getInError(), right.getInError(), prefix + ": getInError");
    requireEqual(left.getBlockedByError(), right.getBlockedByError(),
                 prefix + ": getBlockedByError");
    requireEqual(left.getSuppressed(), right.getSuppressed(), prefix + ": getSuppressed");
    requireEqual(left.getSuppressedByDependency(), right.getSuppressedByDependency(),
                 prefix + ": getSuppressedByDependency");
    requireEqual(left.getPending(), right.getPending(), prefix + ": getPending");
    if (left.incrementalRefresh() != right.incrementalRefresh() ||
        left.changeCutoff() != right.changeCutoff()) {
        fail(prefix + ": the refresh modes differ");
    }
}

// Expects the state right after a refresh, with fetched holding pairs of a node and the parents it
// reported. Set everyNodeAsked only if those lists cover the whole graph; the final check draws
// conclusions from a name being absent.
void checkExpandedGraph(const DependencyManager& manager,
                        const std::vector<std::pair<Identity, std::vector<NodeInfo>>>& fetched,
                        bool everyNodeAsked) {
    const std::vector<NodeInfo> all = manager.allNodes();
    std::set<Identity> stored;
    for (const NodeInfo& node : all) {
        stored.emplace(node.type(), node.name());
    }
    std::set<Identity> named;
    for (const auto& [child, parents] : fetched) {
        if (stored.count(child) == 0) {
            fail("after a refresh, a node whose parents were fetched is not stored");
        }
        for (const NodeInfo& parent : parents) {
            // Implementation nodes do not appear in allNodes, as requireOrdered demands, so such a
            // parent must not be looked up among the stored nodes.
            if (parent.isImplementation()) {
                continue;
            }
            const Identity identity(parent.type(), parent.name());
            if (stored.count(identity) == 0) {
                fail("after a refresh, a parent some node names is not stored");
            }
            named.insert(identity);
        }
    }
    std::set<Identity> unreferenced;
    for (const NodeInfo& node : manager.unreferencedNodes()) {
        const Identity identity(node.type(), node.name());
        if (stored.count(identity) == 0 && identity != Identity()) {
            fail("unreferencedNodes lists a node that is not stored");
        }
        // A node gone from the store is listed as a default NodeInfo, which
        // a stored node of empty type and name cannot be told apart from.
        if (identity != Identity() && named.count(identity) != 0) {
            fail("unreferencedNodes lists a node that a parent list fetched by the refresh names");
        }
        unreferenced.insert(identity);
    }
    // With partial lists, a node that none of them names may still have a child that was not
    // asked, so its absence from unreferencedNodes proves nothing.
    if (!everyNodeAsked) {
        return;
    }
    for (const Identity& node : stored) {
        if (named.count(node) == 0 && unreferenced.count(node) == 0) {
            fail("a stored node no parent list names is missing from unreferencedNodes");
        }
    }
}

// Follows edges from child to parent. Several lists for the same child are merged into one set,
// and a node that names itself as parent counts as a cycle.
bool hasCycle(const std::vector<std::pair<Identity, std::vector<NodeInfo>>>& fetched) {
    std::map<Identity, std::set<Identity>> edges;
    for (const auto& [child, parents] : fetched) {
        std::set<Identity>& out = edges[child];
        for (const NodeInfo& parent : parents) {
            if (!parent.isImplementation()) {
                out.emplace(parent.type(), parent.name());
            }
        }
    }

    // Depth-first search with an explicit stack: 1 on the path, 2 done.
    std::map<Identity, int> state;
    for (const auto& entry : edges) {
        const Identity& start = entry.first;
        if (state[start] != 0) {
            continue;
        }
        struct Frame {
            Identity node;
            std::set<Identity>::const_iterator next;
            std::set<Identity>::const_iterator end;
        };
        std::vector<Frame> stack;
        // Puts a node on the current path and prepares the walk over its parents. A node that was
        // named but never asked has no entry in edges and gets the empty set, which is static so
        // that the iterators kept in the frame outlive this call.
        const auto enter = [&](const Identity& node) {
            state[node] = 1;
            const auto found = edges.find(node);
            static const std::set<Identity> none;
            const std::set<Identity>& parents = found == edges.end() ? none : found->second;
            stack.push_back({node, parents.begin(), parents.end()});
        };
        enter(start);
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next == top.end) {
                // The node leaves the path once its parents are exhausted. Reaching it again by
                // another route, as in a diamond, then finds 2 and is not taken for a cycle.
                state[top.node] = 2;
                stack.pop_back();
                continue;
            }
            // Copied and advanced before enter, whose push_back may reallocate the stack and leave
            // top dangling; top must not be used after that call.
            const Identity parent = *top.next++;
            const int seen = state[parent];
            if (seen == 1) {
                return true;
            }
            if (seen == 0) {
                enter(parent);
            }
        }
    }
    return false;
}

}  // namespace fuzzhost
