// writeDot: the graph as Graphviz DOT. Each node names its state in its label
// and wears the legend's colour for it; edges go from a child to each
// recorded parent that is still stored, once; names reach the picture
// escaped, whatever their bytes; the legend is there for an empty graph; the
// host is not called. Where Graphviz is installed, dot reads the output
// without a warning and shows every label as meant.
//
// The output is read back with a small DOT reader (below), so the tests
// check what the text means to Graphviz, not how it is laid out.
#include <depgraph/depgraph.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/ManagerTestSupport.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace managertest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

// --- Reading DOT back ------------------------------------------------------------------

using Attributes = std::map<std::string, std::string>;

struct DotNode {
    Attributes attributes;
    bool inLegend = false;
};

struct DotEdge {
    std::string tail;
    std::string head;
    Attributes attributes;
};

struct Dot {
    std::map<std::string, DotNode> nodes;  // by identifier
    std::vector<DotEdge> edges;
    std::string error;  // empty when the text read as DOT
};

// Splits DOT text into tokens: punctuation, identifiers and quoted strings.
// A quoted string is unescaped as Graphviz's reader does (\" is a quote, a
// backslash before a line end joins the lines, a backslash pair is kept for
// the label's own escapes) and marked by a leading '"'.
std::vector<std::string> dotTokens(const std::string& text, std::string& error) {
    std::vector<std::string> tokens;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++at;
        } else if (c == '-' && text.compare(at, 2, "->") == 0) {
            tokens.emplace_back("->");
            at += 2;
        } else if (std::string("{}[]=;,").find(c) != std::string::npos) {
            tokens.emplace_back(1, c);
            ++at;
        } else if (c == '"') {
            std::string value = "\"";
            ++at;
            while (at < text.size() && text[at] != '"') {
                if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == '"') {
                    value += '"';
                    at += 2;
                } else if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == '\\') {
                    value += "\\\\";
                    at += 2;
                } else if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == '\n') {
                    at += 2;
                } else {
                    value += text[at++];
                }
            }
            if (at == text.size()) {
                error = "unterminated quoted string";
                return tokens;
            }
            ++at;
            tokens.push_back(value);
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.') {
            std::size_t end = at;
            while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) ||
                                         text[end] == '_' || text[end] == '.')) {
                ++end;
            }
            tokens.push_back(text.substr(at, end - at));
            at = end;
        } else {
            error = std::string("unexpected character '") + c + "'";
            return tokens;
        }
    }
    return tokens;
}

bool isValue(const std::string& token) {
    return !token.empty() &&
           (token[0] == '"' || std::isalnum(static_cast<unsigned char>(token[0])) ||
            token[0] == '_' || token[0] == '.');
}

std::string valueOf(const std::string& token) { return token[0] == '"' ? token.substr(1) : token; }

// Reads the statements of one digraph: node and edge statements with
// attribute lists, graph attributes, default attribute statements and
// subgraphs (a subgraph whose name starts with "cluster_legend" holds the
// legend).
Dot readDot(const std::string& text) {
    Dot dot;
    const std::vector<std::string> tokens = dotTokens(text, dot.error);
    if (!dot.error.empty()) {
        return dot;
    }
    std::size_t at = 0;
    const auto peek = [&](std::size_t ahead = 0) -> std::string {
        return at + ahead < tokens.size() ? tokens[at + ahead] : std::string();
    };
    const auto fail = [&](const std::string& what) {
        if (dot.error.empty()) {
            dot.error = what + " at token " + std::to_string(at) + " '" + peek() + "'";
        }
        at = tokens.size();
    };
    const auto attributeList = [&]() {
        Attributes attributes;
        while (peek() == "[") {
            ++at;
            while (peek() != "]") {
                if (!isValue(peek()) || peek(1) != "=" || !isValue(peek(2))) {
                    fail("bad attribute");
                    return attributes;
                }
                attributes[valueOf(peek())] = valueOf(peek(2));
                at += 3;
                if (peek() == "," || peek() == ";") {
                    ++at;
                }
            }
            ++at;
        }
        return attributes;
    };

    if (peek() != "digraph") {
        fail("no digraph");
        return dot;
    }
    ++at;
    if (isValue(peek())) {
        ++at;
    }
    if (peek() != "{") {
        fail("no graph body");
        return dot;
    }
    ++at;
    std::vector<bool> legend{false};  // per open brace: inside the legend?
    while (at < tokens.size() && !legend.empty()) {
        const std::string token = peek();
        if (token == "}") {
            legend.pop_back();
            ++at;
        } else if (token == ";") {
            ++at;
        } else if (token == "subgraph") {
            const std::string name = isValue(peek(1)) ? valueOf(peek(1)) : std::string();
            at += name.empty() ? 1 : 2;
            if (peek() != "{") {
                fail("subgraph without body");
                break;
            }
            ++at;
            legend.push_back(legend.back() || name.rfind("cluster_legend", 0) == 0);
        } else if (token == "graph" || token == "node" || token == "edge") {
            ++at;
            attributeList();
        } else if (isValue(token) && peek(1) == "=") {
            if (!isValue(peek(2))) {
                fail("bad graph attribute");
                break;
            }
            at += 3;
        } else if (isValue(token)) {
            std::vector<std::string> chain{valueOf(token)};
            ++at;
            while (peek() == "->") {
                if (!isValue(peek(1))) {
                    fail("edge without head");
                    break;
                }
                chain.push_back(valueOf(peek(1)));
                at += 2;
            }
            const Attributes attributes = attributeList();
            for (const std::string& id : chain) {
                DotNode& node = dot.nodes[id];
                node.inLegend = node.inLegend || legend.back();
                if (chain.size() == 1) {
                    for (const auto& [key, value] : attributes) {
                        node.attributes[key] = value;
                    }
                }
            }
            for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
                dot.edges.push_back({chain[i], chain[i + 1], attributes});
            }
        } else {
            fail("unexpected token");
        }
    }
    if (dot.error.empty() && (!legend.empty() || at != tokens.size())) {
        dot.error = "unbalanced braces or text after the graph";
    }
    return dot;
}

// A label as Graphviz shows it: \\ is a backslash, \n, \l and \r end a line
// (shown as a newline), other escapes (\N and the like) would be replaced by
// Graphviz and are shown here as <\X>; the entities &amp; &lt; &gt; &quot;
// and &#NN; are decoded.
std::string shown(const std::string& label) {
    std::string out;
    for (std::size_t at = 0; at < label.size(); ++at) {
        const char c = label[at];
        if (c == '\\' && at + 1 < label.size()) {
            const char next = label[++at];
            if (next == '\\') {
                out += '\\';
            } else if (next == 'n' || next == 'l' || next == 'r') {
                out += '\n';
            } else {
                out += std::string("<\\") + next + ">";
            }
        } else if (c == '&') {
            const std::size_t end = label.find(';', at);
            const std::string entity =
                end == std::string::npos ? "" : label.substr(at, end - at + 1);
            const std::map<std::string, std::string> named = {
                {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}};
            if (named.count(entity) != 0) {
                out += named.at(entity);
                at = end;
            } else if (entity.size() > 3 && entity[1] == '#') {
                out += "<entity " + entity + ">";
                at = end;
            } else {
                out += c;
            }
        } else {
            out += c;
        }
    }
    return out;
}

std::string dotOf(const DependencyManager& manager) {
    std::ostringstream out;
    manager.writeDot(out);
    return out.str();
}

// The graph's own nodes (not the legend's), by the label Graphviz shows.
std::map<std::string, DotNode> graphNodesByLabel(const Dot& dot) {
    std::map<std::string, DotNode> byLabel;
    for (const auto& [id, node] : dot.nodes) {
        if (!node.inLegend) {
            EXPECT_TRUE(
                byLabel
                    .emplace(shown(node.attributes.count("label") != 0 ? node.attributes.at("label")
                                                                       : id),
                             node)
                    .second)
                << "two nodes with one label: " << id;
        }
    }
    return byLabel;
}

// The graph's own edges as (child label, parent label), in output order.
std::vector<std::pair<std::string, std::string>> graphEdgesByLabel(const Dot& dot) {
    std::vector<std::pair<std::string, std::string>> edges;
    for (const DotEdge& edge : dot.edges) {
        const DotNode& tail = dot.nodes.at(edge.tail);
        const DotNode& head = dot.nodes.at(edge.head);
        if (tail.inLegend || head.inLegend) {
            continue;
        }
        edges.emplace_back(shown(tail.attributes.at("label")), shown(head.attributes.at("label")));
    }
    return edges;
}

// The legend's nodes by the label they show.
std::map<std::string, Attributes> legendByLabel(const Dot& dot) {
    std::map<std::string, Attributes> legend;
    for (const auto& [id, node] : dot.nodes) {
        if (node.inLegend) {
            legend[shown(node.attributes.at("label"))] = node.attributes;
        }
    }
    return legend;
}

const std::vector<std::string> kStates = {
    "updated", "in error",    "blocked by error", "suppressed", "suppressed by dependency",
    "pending", "unreferenced"};
const std::vector<std::string> kFillStates(kStates.begin(), kStates.end() - 1);

std::string attribute(const Attributes& attributes, const std::string& key) {
    const auto found = attributes.find(key);
    return found == attributes.end() ? std::string() : found->second;
}

bool dashed(const Attributes& attributes) {
    return attribute(attributes, "style").find("dashed") != std::string::npos;
}

// --- The legend ----------------------------------------------------------------------------

TEST(WriteDotTest, EmptyGraphHasOnlyTheLegendNamingEveryStateInItsOwnLook) {
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved-from manager" : "manager moved into");
        DependencyManager manager;
        DependencyManager other(std::move(manager));
        const Dot dot = readDot(dotOf(moved ? manager : other));
        ASSERT_EQ(dot.error, "");

        EXPECT_THAT(graphNodesByLabel(dot), IsEmpty());
        EXPECT_THAT(graphEdgesByLabel(dot), IsEmpty());
        const std::map<std::string, Attributes> legend = legendByLabel(dot);
        std::vector<std::string> named;
        for (const auto& [label, attributes] : legend) {
            named.push_back(label);
        }
        EXPECT_THAT(named, UnorderedElementsAreArray(kStates));

        // Six fill colours, all different; the unreferenced look is a border.
        std::set<std::string> fills;
        for (const std::string& state : kFillStates) {
            const Attributes& look = legend.at(state);
            EXPECT_NE(attribute(look, "fillcolor"), "") << state;
            EXPECT_NE(attribute(look, "style").find("filled"), std::string::npos) << state;
            EXPECT_FALSE(dashed(look)) << state;
            fills.insert(attribute(look, "fillcolor"));
        }
        EXPECT_EQ(fills.size(), kFillStates.size());
        EXPECT_TRUE(dashed(legend.at("unreferenced")));
        EXPECT_NE(attribute(legend.at("unreferenced"), "color"), "");
    }
}

// --- States ----------------------------------------------------------------------------

// One node per state, in one type:
//
//   held (suppressed) <- waits <-+
//                                 top (primary, asked for)     fine (asked for)
//   base <- broken (fails) <-----+                             later (never asked for)
//
// top's parents failed and were held back: blocked by error, also suppressed
// by dependency.
struct StatesHost : Host {
    StatesHost() {
        manager.addUpdateableNotFoundErrorHandler(noObject);
        create("job", "held");
        create("job", "waits", {NodeInfo("job", "held")});
        create("job", "base");
        create("job", "broken", {NodeInfo("job", "base")}).answer =
            UpdateStatus::NOK(UpdateStatus::Error, "broken");
        create("job", "top", {NodeInfo("job", "waits"), NodeInfo("job", "broken")});
        create("job", "fine");
        create("job", "later");
        manager.suppress(NodeInfo("job", "held"));
        manager.refreshDependenciesAndUpdateNodes(
            {NodeInfo("job", "top"), NodeInfo("job", "fine")});
    }
    TestNotFoundHandler noObject{false};
};

struct ExpectedNode {
    std::string label;    // as shown: "type/name", newline, state, then the
                          // error text and the causes, a line each
    std::string tooltip;  // every state that holds
    std::string look;     // the legend entry whose fill the node wears
    bool unreferenced;
};

void expectNodes(const Dot& dot, const std::vector<ExpectedNode>& expected) {
    ASSERT_EQ(dot.error, "");
    const std::map<std::string, DotNode> nodes = graphNodesByLabel(dot);
    const std::map<std::string, Attributes> legend = legendByLabel(dot);
    std::vector<std::string> labels;
    for (const auto& [label, node] : nodes) {
        labels.push_back(label);
    }
    std::vector<std::string> expectedLabels;
    for (const ExpectedNode& node : expected) {
        expectedLabels.push_back(node.label);
    }
    EXPECT_THAT(labels, UnorderedElementsAreArray(expectedLabels));
    for (const ExpectedNode& want : expected) {
        const auto found = nodes.find(want.label);
        if (found == nodes.end()) {
            continue;
        }
        SCOPED_TRACE(want.label);
        const Attributes& got = found->second.attributes;
        EXPECT_EQ(attribute(got, "tooltip"), want.tooltip);
        EXPECT_EQ(attribute(got, "fillcolor"), attribute(legend.at(want.look), "fillcolor"));
        EXPECT_NE(attribute(got, "style").find("filled"), std::string::npos);
        EXPECT_EQ(dashed(got), want.unreferenced);
        if (want.unreferenced) {
            EXPECT_EQ(attribute(got, "color"), attribute(legend.at("unreferenced"), "color"));
        }
    }
}

TEST(WriteDotTest, EachStateIsNamedInTheLabelAndShownInTheLegendsColour) {
    StatesHost host;
    ASSERT_THAT(names(host.manager.getInError()), ElementsAre("job/broken"));
    ASSERT_THAT(names(host.manager.getBlockedByError()), ElementsAre("job/top"));

    expectNodes(readDot(dotOf(host.manager)),
                {
                    {"job/base\nupdated", "updated", "updated", false},
                    {"job/broken\nin error\nbroken", "in error, pending", "in error", false},
                    {"job/fine\nupdated, unreferenced", "updated, unreferenced", "updated", true},
                    {"job/held\nsuppressed", "suppressed, pending", "suppressed", false},
                    {"job/later\npending, unreferenced", "pending, unreferenced", "pending", true},
                    {"job/top\nblocked by error, unreferenced\nblocked by: job/broken\n"
                     "held back by: job/held",
                     "blocked by error, suppressed by dependency, pending, unreferenced",
                     "blocked by error", true},
                    {"job/waits\nsuppressed by dependency\nheld back by: job/held",
                     "suppressed by dependency, pending", "suppressed by dependency", false},
                });
}

TEST(WriteDotTest, TheFirstStateThatHoldsIsShownAndTheTooltipListsTheRest) {
    StatesHost host;
    // broken stays in error from the first pass and is now blocked by base;
    // the suppressed node keeps its earlier failure; fine is just modified.
    host.source.find("job", "base")->answer = UpdateStatus::NOK(UpdateStatus::Error, "base");
    host.source.find("job", "held")->answer = UpdateStatus::NOK(UpdateStatus::Error, "held");
    host.manager.unsuppress(NodeInfo("job", "held"));
    host.modify("job", "base");
    host.modify("job", "held");
    host.manager.refreshDependenciesAndUpdateNodes({NodeInfo("job", "top")});
    host.manager.suppress(NodeInfo("job", "held"));
    host.modify("job", "fine");
    ASSERT_THAT(names(host.manager.getInError()),
                ElementsAre("job/base", "job/broken", "job/held"));
    ASSERT_THAT(names(host.manager.getBlockedByError()),
                ElementsAre("job/broken", "job/top", "job/waits"));

    expectNodes(
        readDot(dotOf(host.manager)),
        {
            {"job/base\nin error\nbase", "in error, pending", "in error", false},
            {"job/broken\nin error\nbroken\nblocked by: job/base",
             "in error, blocked by error, pending", "in error", false},
            {"job/fine\npending, unreferenced", "pending, unreferenced", "pending", true},
            {"job/held\nsuppressed\nheld", "suppressed, in error, pending", "suppressed", false},
            {"job/later\npending, unreferenced", "pending, unreferenced", "pending", true},
            {"job/top\nblocked by error, unreferenced\nblocked by: job/base, job/broken, job/held",
             "blocked by error, pending, unreferenced", "blocked by error", true},
            {"job/waits\nblocked by error\nblocked by: job/held", "blocked by error, pending",
             "blocked by error", false},
        });
}

// --- Edges -------------------------------------------------------------------------------

TEST(WriteDotTest, EdgesGoFromChildToEachRecordedParentStillStoredOnce) {
    Host host;
    host.create("job", "a");
    host.create("job", "b", {NodeInfo("job", "a")});
    host.create("job", "gone");
    host.create("job", "child",
                {NodeInfo("job", "b"), NodeInfo("job", "a"), NodeInfo("job", "b"),
                 NodeInfo("job", "gone"), NodeInfo("job", "inner", false, true)});
    // Its only child goes: nothing stored names it any more.
    host.create("job", "orphan");
    host.create("job", "dropped", {NodeInfo("job", "orphan")});
    host.manager.refreshDependencies();
    host.remove("job", "gone");
    host.remove("job", "dropped");
    // Created after the expansion: it has named no parents yet, and drawing
    // it must not ask it.
    TestObject& late = host.create("job", "late", {NodeInfo("job", "a")});
    const int asked = late.parentRequests;

    const Dot dot = readDot(dotOf(host.manager));
    ASSERT_EQ(dot.error, "");
    EXPECT_EQ(late.parentRequests, asked);
    EXPECT_THAT(graphEdgesByLabel(dot),
                UnorderedElementsAre(
                    std::pair<std::string, std::string>("job/b\npending", "job/a\npending"),
                    std::pair<std::string, std::string>("job/child\npending, unreferenced",
                                                        "job/b\npending"),
                    std::pair<std::string, std::string>("job/child\npending, unreferenced",
                                                        "job/a\npending")));
    std::vector<std::string> labels;
    for (const auto& [label, node] : graphNodesByLabel(dot)) {
        labels.push_back(label);
    }
    EXPECT_THAT(
        labels,
        ElementsAre("job/a\npending", "job/b\npending", "job/child\npending, unreferenced",
                    "job/late\npending, unreferenced", "job/orphan\npending, unreferenced"));
}

// A not-found handler draws the graph while the expansion is looking up the
// parents of a list it has just fetched: the entries not resolved yet are no
// edges, and the drawing reads nothing that is not there yet.
TEST(WriteDotTest, DrawingFromACallbackWhileAListIsResolvedShowsNoUnresolvedEntry) {
    struct DrawingHandler : IUpdateableNotFoundErrorHandler {
        const DependencyManager* manager = nullptr;
        mutable std::vector<std::string> drawings;
        bool canIgnoreNoUpdateable(const NodeInfo&) const override {
            drawings.push_back(dotOf(*manager));
            return true;
        }
    };
    Host host;
    DrawingHandler handler;
    handler.manager = &host.manager;
    host.manager.addUpdateableNotFoundErrorHandler(handler);
    host.create("job", "p");
    host.create("job", "q");
    // "child" is walked first; its list is fetched and then resolved entry by
    // entry, and "ghost" has no object: the handler is asked in the middle.
    host.create("job", "child",
                {NodeInfo("job", "p"), NodeInfo("job", "ghost"), NodeInfo("job", "q")});

    host.manager.refreshDependencies();

    ASSERT_FALSE(handler.drawings.empty());
    const Dot during = readDot(handler.drawings.front());
    ASSERT_EQ(during.error, "");
    EXPECT_THAT(graphEdgesByLabel(during), IsEmpty());
    const Dot after = readDot(dotOf(host.manager));
    ASSERT_EQ(after.error, "");
    EXPECT_EQ(graphEdgesByLabel(after).size(), 3u);
}

TEST(WriteDotTest, DrawingCallsNoHostCodeAndChangesNothing) {
    StatesHost host;
    const auto hostCalls = [&host] {
        int calls = 0;
        for (const char* name : {"held", "waits", "base", "broken", "top", "fine", "later"}) {
            const TestObject& object = *host.source.find("job", name);
            calls += object.updates + object.parentRequests;
        }
        return calls;
    };
    const auto queries = [&host] {
        const DependencyManager& manager = host.manager;
        return std::vector<std::vector<std::string>>{
            names(manager.allNodes()), names(manager.getInError()),
            names(manager.getBlockedByError()), names(manager.getSuppressed()),
            names(manager.getSuppressedByDependency())};
    };
    const int calls = hostCalls();
    const std::vector<std::string> events = host.events.events;
    const auto answers = queries();

    const std::string first = dotOf(host.manager);
    EXPECT_EQ(dotOf(host.manager), first);
    EXPECT_EQ(hostCalls(), calls);
    EXPECT_EQ(host.events.events, events);
    EXPECT_EQ(queries(), answers);
    EXPECT_THAT(host.noObject.asked, IsEmpty());
}

// --- Names -------------------------------------------------------------------------------

struct NameCase {
    const char* what;
    std::string type;
    std::string name;
    std::string shownAs;  // "type/name" as the picture shows it
};

std::string bytes(const char* text, std::size_t size) { return std::string(text, size); }

std::vector<NameCase> nameCases() {
    return {
        {"plain", "job", "build", "job/build"},
        {"empty name", "job", "", "job/"},
        {"quotes", "job", "say \"hi\"", "job/say \"hi\""},
        {"quote in the type", "my\"type", "x", "my\"type/x"},
        {"backslashes", "job", "C:\\dir\\", "job/C:\\\\dir\\\\"},
        {"a backslash before the closing quote", "job", "\\", "job/\\\\"},
        {"Graphviz escapes", "job", "\\N\\G\\n\\l", "job/\\\\N\\\\G\\\\n\\\\l"},
        {"line breaks and tabs", "job", "a\nb\tc\rd", "job/a\\nb\\tc\\rd"},
        {"NUL bytes", bytes("j\0b", 3), bytes("a\0b", 3), "j\\x00b/a\\x00b"},
        {"other control bytes", "job", "\x01\x1f\x7f", "job/\\x01\\x1F\\x7F"},
        {"bytes outside UTF-8", "job", "\xff\xfe", "job/\\xFF\\xFE"},
        {"a cut UTF-8 sequence", "job", "a\xc3", "job/a\\xC3"},
        {"overlong and surrogate forms", "job", "\xc0\xaf\xed\xa0\x80",
         "job/\\xC0\\xAF\\xED\\xA0\\x80"},
        {"a C1 control", "job", "\xc2\x85", "job/\\xC2\\x85"},
        {"UTF-8 text", "job",
         "gr\xc3\xb6\xc3\x9f"
         "e \xe2\x82\xac \xf0\x9f\x98\x80",
         "job/gr\xc3\xb6\xc3\x9f"
         "e \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"entities", "job", "&amp; &lt;b&gt; &#65; &", "job/&amp; &lt;b&gt; &#65; &"},
        {"HTML-like text", "job", "<b>bold</b>", "job/<b>bold</b>"},
        {"DOT statements", "job", "\"]; n0 -> n1; x [label=\"", "job/\"]; n0 -> n1; x [label=\""},
        {"braces", "job", "} digraph { n0", "job/} digraph { n0"},
        {"comment starters", "job", "// /* # ", "job/// /* # "},
    };
}

// A manager holding one node (without an object) per case; every node is
// pending and unreferenced.
struct NamesHost {
    NamesHost() {
        manager.addUpdateableNotFoundErrorHandler(anyNode);
        for (const NameCase& c : nameCases()) {
            manager.notify(INodeListener::ModifyNode, NodeInfo(c.type, c.name));
        }
    }
    TestNotFoundHandler anyNode{true};
    DependencyManager manager;
};

TEST(WriteDotTest, NamesAreShownEscapedWhateverTheirBytes) {
    for (const NameCase& c : nameCases()) {
        SCOPED_TRACE(c.what);
        TestNotFoundHandler anyNode(true);
        DependencyManager manager;
        manager.addUpdateableNotFoundErrorHandler(anyNode);
        manager.notify(INodeListener::ModifyNode, NodeInfo(c.type, c.name));

        const Dot dot = readDot(dotOf(manager));
        ASSERT_EQ(dot.error, "");
        std::vector<std::string> labels;
        for (const auto& [label, node] : graphNodesByLabel(dot)) {
            labels.push_back(label);
        }
        EXPECT_THAT(labels, ElementsAre(c.shownAs + "\npending, unreferenced"));
        EXPECT_THAT(graphEdgesByLabel(dot), IsEmpty());
    }

    // All of them in one graph: one node each, told apart.
    NamesHost host;
    const Dot dot = readDot(dotOf(host.manager));
    ASSERT_EQ(dot.error, "");
    EXPECT_EQ(graphNodesByLabel(dot).size(), nameCases().size());
    EXPECT_THAT(graphEdgesByLabel(dot), IsEmpty());
}

// --- Error texts and causes -----------------------------------------------------------

// The error texts of the name cases of type "job", as the picture shows them
// on the line after the state, and long ones shortened to 60 characters.
std::vector<std::pair<std::string, std::string>> errorTextCases() {
    std::vector<std::pair<std::string, std::string>> cases;
    for (const NameCase& c : nameCases()) {
        if (c.type == "job" && !c.name.empty()) {
            cases.emplace_back(c.name, c.shownAs.substr(4));
        }
    }
    std::string umlauts;
    for (int i = 0; i < 70; ++i) {
        umlauts += "\xc3\xb6";
    }
    cases.emplace_back(std::string(100, 'x'), std::string(60, 'x') + "...");
    cases.emplace_back(std::string(60, 'y'), std::string(60, 'y'));
    cases.emplace_back(umlauts, umlauts.substr(0, 120) + "...");
    cases.emplace_back(std::string(59, 'a') + "\nb", std::string(59, 'a') + "\\n...");
    return cases;
}

// Adds one failing node per error text, "err/e<i>", to the host's source
// for type "err" and updates them.
void addErrorNodes(Host& host) {
    host.manager.registerObjectSource("err", host.source);
    const auto cases = errorTextCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        host.create("err", "e" + std::to_string(i)).answer =
            UpdateStatus::NOK(UpdateStatus::Error, cases[i].first);
    }
    host.manager.refreshDependenciesAndUpdateNodes("err");
}

TEST(WriteDotTest, ANodeInErrorShowsItsErrorTextEscapedAndShortened) {
    Host host;
    addErrorNodes(host);
    const Dot dot = readDot(dotOf(host.manager));
    ASSERT_EQ(dot.error, "");
    std::vector<std::string> labels;
    for (const auto& [label, node] : graphNodesByLabel(dot)) {
        labels.push_back(label);
    }
    std::vector<std::string> expected;
    const auto cases = errorTextCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        expected.push_back("err/e" + std::to_string(i) + "\nin error, unreferenced\n" +
                           cases[i].second);
    }
    EXPECT_THAT(labels, UnorderedElementsAreArray(expected));
}

TEST(WriteDotTest, AWaitingNodeNamesWhatBlocksOrHoldsItBackSortedAndShortened) {
    Host host;
    std::vector<NodeInfo> parents;
    for (const char* name : {"p5", "p4", "p3", "p2", "p1"}) {
        host.create("job", name).answer = UpdateStatus::NOK(UpdateStatus::Error, "");
        parents.emplace_back("job", name);
    }
    host.create("job", "many", parents);
    const std::string longName(50, 'n');
    host.create("job", longName).answer = UpdateStatus::NOK(UpdateStatus::Error, "");
    host.create("job", "quoted \"one\"");
    host.create("job", "one", {NodeInfo("job", longName), NodeInfo("job", "quoted \"one\"")});
    host.manager.suppress(NodeInfo("job", "quoted \"one\""));
    // A chain longer than the search for causes goes: c0 is blocked by
    // something further up than the picture looks.
    host.create("job", "root").answer = UpdateStatus::NOK(UpdateStatus::Error, "");
    for (int i = 99; i >= 0; --i) {
        host.create("job", "c" + std::to_string(i),
                    {NodeInfo("job", i == 99 ? "root" : "c" + std::to_string(i + 1))});
    }
    host.manager.refreshDependenciesAndUpdateNodes();

    const Dot dot = readDot(dotOf(host.manager));
    ASSERT_EQ(dot.error, "");
    const std::map<std::string, DotNode> nodes = graphNodesByLabel(dot);
    const auto has = [&nodes](const std::string& label) { return nodes.count(label) == 1; };
    EXPECT_TRUE(has("job/many\nblocked by error, unreferenced\n"
                    "blocked by: job/p1, job/p2, job/p3, ..."));
    EXPECT_TRUE(has("job/one\nblocked by error, unreferenced\nblocked by: job/" +
                    std::string(36, 'n') + "...\nheld back by: job/quoted \"one\""));
    EXPECT_TRUE(has("job/c99\nblocked by error\nblocked by: job/root"));
    EXPECT_TRUE(has("job/c0\nblocked by error, unreferenced\nblocked by: ..."));
}

#ifdef DEPGRAPH_GRAPHVIZ_DOT

// --- Graphviz ------------------------------------------------------------------------

// A line of `dot -Tplain` split into fields; quoted fields unescaped (\\, \"
// and \n, which plain output writes for a line break).
std::vector<std::string> plainFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        if (line[at] == ' ') {
            ++at;
        } else if (line[at] == '"') {
            std::string value;
            for (++at; at < line.size() && line[at] != '"'; ++at) {
                if (line[at] == '\\' && at + 1 < line.size()) {
                    const char next = line[++at];
                    value += next == 'n' ? '\n' : next;
                } else {
                    value += line[at];
                }
            }
            ++at;
            fields.push_back(value);
        } else {
            const std::size_t end = std::min(line.find(' ', at), line.size());
            fields.push_back(line.substr(at, end - at));
            at = end;
        }
    }
    return fields;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(WriteDotGraphvizTest, DotReadsTheOutputWithoutWarningsAndShowsEveryLabelAsMeant) {
    // Every name case and every state, in one graph.
    StatesHost host;
    TestNotFoundHandler anyNode(true);
    host.manager.addUpdateableNotFoundErrorHandler(anyNode);
    for (const NameCase& c : nameCases()) {
        host.manager.notify(INodeListener::ModifyNode, NodeInfo(c.type, c.name));
    }
    // And every error text, on nodes of a type of their own.
    addErrorNodes(host);
    const auto errorTexts = errorTextCases();
    const std::string text = dotOf(host.manager);
    const Dot dot = readDot(text);
    ASSERT_EQ(dot.error, "");

    const std::string base =
        ::testing::TempDir() + "depgraph_write_dot_" + std::to_string(std::random_device()());
    {
        std::ofstream out(base + ".dot", std::ios::binary);
        out << text;
    }
    const std::string command = std::string("\"") + DEPGRAPH_GRAPHVIZ_DOT + "\" -Tplain -o \"" +
                                base + ".plain\" \"" + base + ".dot\" 2> \"" + base + ".err\"";
    const int status = std::system(command.c_str());
    const std::string plain = readFile(base + ".plain");
    const std::string errors = readFile(base + ".err");
    for (const char* suffix : {".dot", ".plain", ".err"}) {
        std::remove((base + suffix).c_str());
    }
    ASSERT_EQ(status, 0) << errors;
    EXPECT_EQ(errors, "");

    // Graphviz's labels, by node and by edge, against the reader's.
    std::map<std::string, std::string> labelOf;
    std::multiset<std::pair<std::string, std::string>> edges;
    std::istringstream lines(plain);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> fields = plainFields(line);
        if (fields.size() > 6 && fields[0] == "node") {
            labelOf[fields[1]] = fields[6];
        } else if (fields.size() > 2 && fields[0] == "edge") {
            edges.emplace(fields[1], fields[2]);
        }
    }
    std::size_t graphNodes = 0;
    for (const auto& [id, node] : dot.nodes) {
        ASSERT_EQ(labelOf.count(id), 1u) << id;
        EXPECT_EQ(labelOf.at(id), shown(node.attributes.at("label"))) << id;
        graphNodes += node.inLegend ? 0 : 1;
    }
    EXPECT_EQ(labelOf.size(), dot.nodes.size());
    EXPECT_EQ(graphNodes, 7 + nameCases().size() + errorTexts.size());
    std::multiset<std::pair<std::string, std::string>> expectedEdges;
    for (const DotEdge& edge : dot.edges) {
        expectedEdges.emplace(edge.tail, edge.head);
    }
    EXPECT_EQ(edges, expectedEdges);
    // And the labels are the ones meant: each name once.
    std::set<std::string> labels;
    for (const auto& [id, label] : labelOf) {
        labels.insert(label);
    }
    for (const NameCase& c : nameCases()) {
        EXPECT_EQ(labels.count(c.shownAs + "\npending, unreferenced"), 1u) << c.what;
    }
    for (std::size_t i = 0; i < errorTexts.size(); ++i) {
        EXPECT_EQ(labels.count("err/e" + std::to_string(i) + "\nin error, unreferenced\n" +
                               errorTexts[i].second),
                  1u)
            << errorTexts[i].second;
    }
}

#endif  // DEPGRAPH_GRAPHVIZ_DOT

}  // namespace
