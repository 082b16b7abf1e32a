// The manager's graph as Graphviz DOT, for a host to look at: every stored
// node coloured by its state, with the error text of a node in error and
// what blocks or holds back a node that waits, an edge from each node to the
// recorded parents that are still stored, and a legend.
//
// Reads the nodes through the core's read-only accessors only, and writes
// nothing the host supplied unescaped: graph node identifiers are the
// writer's own (n0, n1, ...), and names appear only inside quoted labels.
#include <depgraph/internal/core/ManagerCore.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace depgraph {

namespace {

// The states a node is drawn in, in the order they take precedence.
enum State : std::size_t {
    kSuppressed,
    kInError,
    kBlockedByError,
    kSuppressedByDependency,
    kPending,
    kUpdated,
    kStateCount
};

struct Look {
    const char* name;
    const char* fill;
};

constexpr Look kLooks[kStateCount] = {
    {"suppressed", "#a6a6a6"},       {"in error", "#e8736c"},
    {"blocked by error", "#f6b26b"}, {"suppressed by dependency", "#d9d9d9"},
    {"pending", "#ffe599"},          {"updated", "#b6d7a8"},
};

constexpr const char* kUnreferenced = "unreferenced";

// How much of the host's texts a label shows, in characters: an error text,
// each name in a list of causes; how many causes, and how many ancestors the
// search for them looks at per node, so that a picture of a long chain of
// blocked nodes costs no more than a constant per node.
constexpr std::size_t kTextShown = 60;
constexpr std::size_t kCauseNameShown = 40;
constexpr std::size_t kCausesShown = 3;
constexpr std::size_t kCauseSearch = 64;
constexpr const char* kUnreferencedBorder = "color=\"#1f5fbf\", penwidth=2";

// Which of the states hold for `node`, indexed by State. "updated" holds
// when none of the others does.
std::array<bool, kStateCount> statesOf(const DependencyNode& node) {
    std::array<bool, kStateCount> holds{};
    holds[kSuppressed] = node.isSuppressed();
    holds[kInError] = node.isInError();
    holds[kBlockedByError] = node.isBlockedByError();
    holds[kSuppressedByDependency] = node.isSuppressedByDependency();
    holds[kPending] = node.isPending();
    holds[kUpdated] = !(holds[kSuppressed] || holds[kInError] || holds[kBlockedByError] ||
                        holds[kSuppressedByDependency] || holds[kPending]);
    return holds;
}

// The length of the well-formed UTF-8 sequence of a printable character that
// starts at text[at], or 0 when there is none there (C1 controls, overlong
// forms, surrogates and values above U+10FFFF count as none).
std::size_t printableSequenceAt(std::string_view text, std::size_t at) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        low = lead == 0xC2 ? 0xA0 : 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() - at < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) {
            return 0;
        }
    }
    return length;
}

// Appends `text` to a DOT quoted label as it should be shown. In the DOT
// source a backslash is doubled and a quote escaped; '&' is written as an
// entity, since Graphviz decodes entities in labels.
void appendShown(std::string& out, std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c < 0x7F) {
            switch (c) {
                case '\\':
                    out += "\\\\\\\\";  // shown as two backslashes
                    break;
                case '"':
                    out += "\\\"";
                    break;
                case '&':
                    out += "&amp;";
                    break;
                default:
                    out += static_cast<char>(c);
                    break;
            }
            ++at;
        } else if (const std::size_t length = printableSequenceAt(text, at); length > 0) {
            out.append(text.substr(at, length));
            at += length;
        } else {
            switch (c) {
                case '\n':
                    out += "\\\\n";
                    break;
                case '\t':
                    out += "\\\\t";
                    break;
                case '\r':
                    out += "\\\\r";
                    break;
                default:
                    out += "\\\\x";
                    out += kHex[c >> 4];
                    out += kHex[c & 0x0F];
                    break;
            }
            ++at;
        }
    }
}

// Appends at most `limit` characters of `text` (a character being a printable
// UTF-8 sequence or any other single byte) as appendShown does, and "..." when
// some were left out.
void appendShortened(std::string& out, std::string_view text, std::size_t limit) {
    std::size_t end = 0;
    for (std::size_t shown = 0; end < text.size() && shown < limit; ++shown) {
        const std::size_t length = printableSequenceAt(text, end);
        end += length > 0 ? length : 1;
    }
    appendShown(out, text.substr(0, end));
    if (end < text.size()) {
        out += "...";
    }
}

// The attributes every drawing of a state shares, legend included.
std::string lookOf(std::size_t state, bool unreferenced) {
    std::string look = "fillcolor=\"";
    look += kLooks[state].fill;
    look += unreferenced ? "\", style=\"filled,dashed\", " : "\", style=filled, ";
    look += unreferenced ? kUnreferencedBorder : "color=black";
    return look;
}

void writeLegend(std::ostream& out) {
    out << "  subgraph cluster_legend {\n"
           "    label=\"states\";\n"
           "    color=gray;\n";
    for (std::size_t state = 0; state < kStateCount; ++state) {
        out << "    legend" << state << " [label=\"" << kLooks[state].name << "\", "
            << lookOf(state, false) << "];\n";
    }
    out << "    legend" << kStateCount << " [label=\"" << kUnreferenced << "\", style=dashed, "
        << kUnreferencedBorder << "];\n";
    // Invisible edges stack the legend in one column, first state on top
    // (the graph is drawn bottom to top).
    for (std::size_t state = 0; state < kStateCount; ++state) {
        out << "    legend" << state + 1 << " -> legend" << state << " [style=invis];\n";
    }
    out << "  }\n";
}

}  // namespace

void ManagerCore::appendWhy(std::string& label, const DependencyNode& node) const {
    if (node.isInError() && node.lastOwnUpdate() != 0) {
        const UpdateStatus status = graph_->pool.ownStatus(node.id());
        if (!status.message.empty()) {
            label += "\\n";
            appendShortened(label, status.message, kTextShown);
        }
    }
    const auto appendCauses = [&](bool holds, CauseKind kind, const char* heading) {
        if (!holds) {
            return;
        }
        std::vector<const DependencyNode*> causes;
        const bool all = collectCauses(node, kind, kCauseSearch, causes);
        if (all && causes.empty()) {
            return;  // they are no longer stored
        }
        std::vector<std::pair<const std::string*, const std::string*>> named;
        for (const DependencyNode* cause : causes) {
            named.emplace_back(&graph_->typeName(cause->type()), &cause->name());
        }
        std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
            return std::tie(*a.first, *a.second) < std::tie(*b.first, *b.second);
        });
        label += "\\n";
        label += heading;
        for (std::size_t i = 0; i < named.size() && i < kCausesShown; ++i) {
            label += i == 0 ? " " : ", ";
            std::string full = *named[i].first;
            full += '/';
            full += *named[i].second;
            appendShortened(label, full, kCauseNameShown);
        }
        if (!all || named.size() > kCausesShown) {
            label += named.empty() ? " ..." : ", ...";  // more, or further up
        }
    };
    appendCauses(node.isBlockedByError(), CauseKind::Errors, "blocked by:");
    appendCauses(node.isSuppressedByDependency(), CauseKind::Suppressions, "held back by:");
}

void ManagerCore::writeDot(std::ostream& out) const {
    settlePending();
    // Number the nodes in store order and note which ones are named as a
    // parent by a stored node.
    std::unordered_map<const DependencyNode*, std::size_t> ids;
    std::vector<const DependencyNode*> nodes;
    forEachStoredNode([&](const std::string&, const std::string&, const DependencyNode& node) {
        ids.emplace(&node, nodes.size());
        nodes.push_back(&node);
    });
    std::vector<bool> referenced(nodes.size(), false);
    std::vector<std::pair<std::size_t, std::size_t>> edges;  // (child, parent)
    // The last child that drew an edge to each node: a repeated parent is
    // drawn once.
    std::vector<std::size_t> lastChild(nodes.size(), nodes.size());
    for (std::size_t child = 0; child < nodes.size(); ++child) {
        forEachRecordedParent(*nodes[child], [&](const DependencyNode* parent) {
            if (parent == nullptr) {
                return;
            }
            const std::size_t id = ids.at(parent);
            referenced[id] = true;
            if (lastChild[id] != child) {
                lastChild[id] = child;
                edges.emplace_back(child, id);
            }
        });
    }

    out << "digraph depgraph {\n"
           "  rankdir=BT;\n"
           "  node [shape=box];\n";
    writeLegend(out);

    std::size_t id = 0;
    std::string line;
    forEachStoredNode(
        [&](const std::string& type, const std::string& name, const DependencyNode& node) {
            const std::array<bool, kStateCount> holds = statesOf(node);
            std::size_t state = 0;
            while (!holds[state]) {
                ++state;
            }
            line = "  n" + std::to_string(id) + " [label=\"";
            appendShown(line, type);
            line += '/';
            appendShown(line, name);
            line += "\\n";
            line += kLooks[state].name;
            if (!referenced[id]) {
                line += ", ";
                line += kUnreferenced;
            }
            appendWhy(line, node);
            line += "\", tooltip=\"";
            const char* separator = "";
            for (std::size_t other = 0; other < kStateCount; ++other) {
                if (holds[other]) {
                    line += separator;
                    line += kLooks[other].name;
                    separator = ", ";
                }
            }
            if (!referenced[id]) {
                line += separator;
                line += kUnreferenced;
            }
            line += "\", ";
            line += lookOf(state, !referenced[id]);
            line += "];\n";
            out << line;
            ++id;
        });

    for (const auto& [child, parent] : edges) {
        out << "  n" << child << " -> n" << parent << ";\n";
    }
    out << "}\n";
}

}  // namespace depgraph
