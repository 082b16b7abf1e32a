// Node types and names that a careless implementation mangles: empty, a
// mebibyte long, holding NUL bytes, or not valid UTF-8. Each must be stored
// as given, kept apart from its neighbours ("a", "a\0" and "a\0b" are three
// nodes), handed back byte for byte and sorted as std::string sorts them
// (unsigned bytes, a proper prefix first) by notify, every refresh form,
// suppression, every query, the event logger, the graph dump, and the
// texts of missing-object, unknown-type and cycle errors.

#include "HostileTestSupport.h"

#include <support/TestHost.h>
#include <support/ValidaterTestSupport.h>

#include <depgraph/depgraph.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using hostile_test::describe;
using hostile_test::EventLog;
using hostile_test::infoOf;
using hostile_test::infosOf;
using hostile_test::NodeKey;
using hostile_test::Object;
using hostile_test::sameBytes;
using hostile_test::sameNodes;
using hostile_test::Source;
using hostile_test::visibleText;
using testhost::FunctionReporter;
using validater_test::dumpRecord;
using validater_test::kDumpVariable;
using validater_test::readFile;
using validater_test::ScopedEnv;
using validater_test::TempDir;
using ::testing::IsEmpty;

std::string bytes(const char* text, std::size_t size) { return std::string(text, size); }

const std::string& mebibyte() {
    static const std::string text(std::size_t{1} << 20, 'm');
    return text;
}

// Every hostile string, written in ascending byte order: the tests take
// their expected orders from this list, never from a sort.
const std::vector<std::string>& hostileStrings() {
    static const std::vector<std::string> strings = {
        "",
        bytes("\0", 1),
        "B",
        "a",
        bytes("a\0", 2),
        bytes("a\0b", 3),
        "ab",
        mebibyte(),
        mebibyte() + "\xff",                     // the mebibyte is its prefix
        mebibyte().substr(1) + "n",              // differs only in the last byte
        "\x7f",
        "\x80",                                  // a lone continuation byte
        "\xc0\xaf",                              // an overlong '/'
        "\xc3",                                  // a sequence cut short
        "\xc3\x28",                              // a lead byte before ASCII
        "\xed\xa0\x80",                          // an encoded surrogate
        "\xfe\xff",                              // bytes UTF-8 never uses
        "\xff",
    };
    return strings;
}

// Strings next to the hostile ones that none of the tests stores or
// registers: a prefix, an extension by NUL bytes, a changed last byte.
const std::vector<std::string>& nearMisses() {
    static const std::vector<std::string> strings = {
        bytes("\0\0", 2), bytes("a\0\0", 3), bytes("a\0c", 3), mebibyte().substr(1),
        mebibyte() + bytes("\0", 1), "\xc3\x29", "\xff\xff",
    };
    return strings;
}

// Every (type, name) pair of hostile strings, in ascending order. Of the
// three mebibyte strings only the first serves as a type here, which keeps
// the pairs to some 70 MiB; the tests with fewer names use them all.
std::vector<NodeKey> everyPair() {
    std::vector<NodeKey> keys;
    for (const std::string& type : hostileStrings()) {
        if (type.size() >= mebibyte().size() && type != mebibyte()) {
            continue;
        }
        for (const std::string& name : hostileStrings()) {
            keys.emplace_back(type, name);
        }
    }
    return keys;
}

std::vector<NodeKey> shuffled(std::vector<NodeKey> keys) {
    std::mt19937 random(20240607);
    std::shuffle(keys.begin(), keys.end(), random);
    return keys;
}

// The indices 0 .. count-1 in a fixed random order.
std::vector<std::size_t> shuffledIndices(std::size_t count) {
    std::vector<std::size_t> indices(count);
    for (std::size_t i = 0; i < count; ++i) {
        indices[i] = i;
    }
    std::mt19937 random(20240607);
    std::shuffle(indices.begin(), indices.end(), random);
    return indices;
}

// The keys of `ordered` that `keep` accepts, still in order.
template <typename Keep>
std::vector<NodeKey> select(const std::vector<NodeKey>& ordered, Keep keep) {
    std::vector<NodeKey> out;
    std::copy_if(ordered.begin(), ordered.end(), std::back_inserter(out), keep);
    return out;
}

// The first object of `keys` whose update count is not `expected`, or "".
std::string wrongUpdateCount(Source& source, const std::vector<NodeKey>& keys, int expected) {
    for (const NodeKey& key : keys) {
        if (source.at(key).updates != expected) {
            return describe(key) + " updated " + std::to_string(source.at(key).updates) +
                   " times, expected " + std::to_string(expected);
        }
    }
    return "";
}

// A manager with one source registered for every hostile type and an event
// log. The dump variable is set for the manager's whole life when asked for,
// and unset otherwise.
class HostileNamesTest : public ::testing::Test {
protected:
    explicit HostileNamesTest(bool dump = false)
        : env(kDumpVariable, dump ? std::optional<std::string>(dumpFile.string()) : std::nullopt) {
        for (const std::string& type : hostileStrings()) {
            manager.registerObjectSource(type, source);
        }
        manager.setLogger(&events);
    }

    TempDir dir;
    std::filesystem::path dumpFile = dir / "graph.dump";
    ScopedEnv env;
    Source source;
    EventLog events;
    DependencyManager manager;
};

TEST_F(HostileNamesTest, EveryPairIsStoredApartAndListedInByteOrder) {
    const std::vector<NodeKey> all = everyPair();
    const std::vector<NodeKey> creationOrder = shuffled(all);
    for (std::size_t i = 0; i < creationOrder.size(); ++i) {
        source.add(creationOrder[i]);
        manager.notify(i % 2 == 0 ? INodeListener::ModifyNode : INodeListener::CreateNode,
                       infoOf(creationOrder[i]));
    }
    EXPECT_TRUE(sameNodes(events.of("CREATE"), creationOrder));
    EXPECT_EQ(source.asked, static_cast<int>(all.size())) << "one lookup per node";

    EXPECT_TRUE(sameNodes(manager.allNodes(), all));
    for (const std::string& type : hostileStrings()) {
        SCOPED_TRACE(describe(type));
        EXPECT_TRUE(sameNodes(manager.nodesOfType(type),
                              select(all, [&](const NodeKey& key) { return key.first == type; })));
    }
    for (const std::string& type : nearMisses()) {
        EXPECT_THAT(manager.nodesOfType(type), IsEmpty()) << describe(type);
    }

    // A node reported again is found, not created a second time.
    for (const NodeKey& key : all) {
        manager.notify(INodeListener::ModifyNode, infoOf(key));
    }
    EXPECT_EQ(events.of("CREATE").size(), all.size());

    manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(wrongUpdateCount(source, all, 1), "");
    EXPECT_TRUE(sameNodes(manager.allNodes(), all));
    EXPECT_TRUE(sameNodes(manager.unreferencedNodes(), all))
        << "nodes without parents enter the graph in store order";
}

// Position p of a shuffled list of every pair decides a node's part: p % 4
// == 0 fails, 1 depends on the failing node before it, 2 is suppressed, 3
// depends on the suppressed node before it. Only the dependants are
// reported; the others come in as their parents.
TEST_F(HostileNamesTest, FlagsSuppressionAndRemovalKeepHostileNodesApart) {
    const std::vector<NodeKey> all = everyPair();
    const std::vector<std::size_t> mixed = shuffledIndices(all.size());  // position -> index
    std::vector<std::size_t> part(all.size());                           // index -> part
    for (std::size_t p = 0; p < mixed.size(); ++p) {
        part[mixed[p]] = p % 4;
        Object& object = source.add(all[mixed[p]]);
        if (p % 4 == 0) {
            object.answer = UpdateStatus(UpdateStatus::Error, "failed");
        } else if (p % 2 == 1) {
            object.parents = {infoOf(all[mixed[p - 1]])};
            manager.notify(INodeListener::ModifyNode, infoOf(all[mixed[p]]));
        }
    }
    // The nodes whose part `keep` accepts, in ascending order.
    const auto nodesOfParts = [&](auto keep) {
        std::vector<NodeKey> out;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (keep(part[i])) {
                out.push_back(all[i]);
            }
        }
        return out;
    };
    const auto inPart = [&](std::size_t which) {
        return nodesOfParts([which](std::size_t of) { return of == which; });
    };
    const auto dependants = nodesOfParts([](std::size_t of) { return of % 2 == 1; });

    manager.refreshDependencies();
    EXPECT_TRUE(sameNodes(manager.allNodes(), all));
    std::vector<NodeInfo> toSuppress = infosOf(inPart(2));
    for (const std::string& near : nearMisses()) {
        toSuppress.emplace_back(near, near);
        toSuppress.emplace_back(hostileStrings()[3], near);
    }
    manager.suppress(toSuppress);
    EXPECT_TRUE(sameNodes(manager.getSuppressed(), inPart(2)));
    EXPECT_TRUE(sameNodes(manager.allNodes(), all)) << "suppressing a missing node creates none";

    manager.refreshDependenciesAndUpdateNodes();
    EXPECT_TRUE(sameNodes(manager.getInError(), inPart(0)));
    EXPECT_TRUE(sameNodes(manager.getBlockedByError(), inPart(1)));
    EXPECT_TRUE(sameNodes(manager.getSuppressed(), inPart(2)));
    EXPECT_TRUE(sameNodes(manager.getSuppressedByDependency(), inPart(3)));
    EXPECT_TRUE(sameNodes(manager.unreferencedNodes(), dependants));
    for (const std::string& type : hostileStrings()) {
        SCOPED_TRACE(describe(type));
        EXPECT_TRUE(sameNodes(manager.unreferencedNodesOfType(type),
                              select(dependants, [&](const NodeKey& key) { return key.first == type; })));
    }
    EXPECT_EQ(wrongUpdateCount(source, inPart(0), 1), "");
    for (std::size_t which : {1, 2, 3}) {
        EXPECT_EQ(wrongUpdateCount(source, inPart(which), 0), "") << "part " << which;
    }

    manager.unsuppress(toSuppress);
    EXPECT_THAT(manager.getSuppressed(), IsEmpty());
    manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(wrongUpdateCount(source, inPart(2), 1), "");
    EXPECT_EQ(wrongUpdateCount(source, inPart(3), 1), "");
    EXPECT_THAT(manager.getSuppressedByDependency(), IsEmpty());

    // Removing each blocked node takes exactly that node away.
    for (const NodeKey& key : inPart(1)) {
        manager.notify(INodeListener::DeleteNode, infoOf(key));
    }
    EXPECT_TRUE(sameNodes(events.of("DELETE"), inPart(1)));
    EXPECT_TRUE(sameNodes(manager.allNodes(),
                          nodesOfParts([](std::size_t of) { return of != 1; })));
    EXPECT_THAT(manager.getBlockedByError(), IsEmpty());
}

// A few names per type, a mebibyte one included, in ascending order.
constexpr std::size_t kNamesPerType = 5;
std::vector<NodeKey> fewNamesPerType() {
    std::vector<NodeKey> keys;
    for (const std::string& type : hostileStrings()) {
        for (const std::string& name : {std::string(), bytes("\0", 1), bytes("a\0b", 3),
                                        mebibyte(), std::string("\xff")}) {
            keys.emplace_back(type, name);
        }
    }
    return keys;
}

TEST_F(HostileNamesTest, EveryRefreshFormTakesHostileTypesAndNodes) {
    const std::vector<NodeKey> keys = fewNamesPerType();
    for (const NodeKey& key : keys) {
        source.add(key);
    }
    // Reported from inside the refresh, by a change reporter.
    FunctionReporter reporter([&] {
        for (const NodeKey& key : keys) {
            manager.notify(INodeListener::ModifyNode, infoOf(key));
        }
    });
    manager.registerChangeReporter(reporter);
    manager.refreshDependencies();
    EXPECT_TRUE(sameNodes(manager.allNodes(), keys));
    EXPECT_EQ(wrongUpdateCount(source, keys, 0), "");
    reporter.report = nullptr;

    // By type, from the last type to the first: each call updates the nodes
    // of its own type only.
    const std::vector<std::string>& types = hostileStrings();
    for (std::size_t t = types.size(); t-- > 0;) {
        SCOPED_TRACE(describe(types[t]));
        manager.refreshDependenciesAndUpdateNodes(types[t]);
        const auto firstOfType = keys.begin() + static_cast<std::ptrdiff_t>(t * kNamesPerType);
        EXPECT_EQ(wrongUpdateCount(source, std::vector<NodeKey>(keys.begin(), firstOfType), 0), "");
        EXPECT_EQ(wrongUpdateCount(source, std::vector<NodeKey>(firstOfType, keys.end()), 1), "");
    }

    // Unknown types close to known ones are refused by their exact text.
    for (const std::string& type : nearMisses()) {
        std::string message = "<no exception>";
        try {
            manager.refreshDependenciesAndUpdateNodes(type);
        } catch (const std::runtime_error& error) {
            message = error.what();
        }
        EXPECT_TRUE(sameBytes(message, visibleText("Invalid dependency node type: " + type)))
            << describe(type);
    }

    // The vector form creates the nodes it is given and updates just those.
    std::vector<NodeKey> fresh;
    for (const std::string& type : types) {
        fresh.emplace_back(type, bytes("\x80\0", 2) + type);
    }
    for (const NodeKey& key : fresh) {
        source.add(key);
    }
    const std::size_t createdBefore = events.of("CREATE").size();
    manager.refreshDependenciesAndUpdateNodes(infosOf(fresh));
    const std::vector<NodeKey> created = events.of("CREATE");
    EXPECT_TRUE(sameNodes(std::vector<NodeKey>(created.begin() + static_cast<std::ptrdiff_t>(createdBefore),
                                               created.end()),
                          fresh));
    EXPECT_EQ(wrongUpdateCount(source, fresh, 1), "");
    EXPECT_EQ(wrongUpdateCount(source, keys, 1), "");

    // And the plain form updates what a notify made pending, nothing else.
    manager.notify(INodeListener::ModifyNode, infoOf(keys.back()));
    manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(source.at(keys.back()).updates, 2);
    EXPECT_EQ(wrongUpdateCount(source, std::vector<NodeKey>(keys.begin(), keys.end() - 1), 1), "");
}

TEST_F(HostileNamesTest, MissingObjectsAreNamedByTheirExactBytes) {
    const std::vector<std::string>& strings = hostileStrings();
    const Object& child = source.add({"", "child"});
    for (std::size_t i = 0; i < strings.size(); ++i) {
        const NodeKey missing(strings[i], strings[(i + 7) % strings.size()]);
        SCOPED_TRACE(describe(missing));
        const std::string expected =
            visibleText("No such updateable object " + missing.second + " of type " + missing.first);

        std::string byNotify = "<no exception>";
        try {
            manager.notify(INodeListener::ModifyNode, infoOf(missing));
        } catch (const std::runtime_error& error) {
            byNotify = error.what();
        }
        EXPECT_TRUE(sameBytes(byNotify, expected));

        // The same object missing behind a parent list.
        source.add({"", "child"}, {infoOf(missing)});
        manager.notify(INodeListener::ModifyNode, NodeInfo("", "child"));
        std::string byRefresh = "<no exception>";
        try {
            manager.refreshDependencies();
        } catch (const std::runtime_error& error) {
            byRefresh = error.what();
        }
        EXPECT_TRUE(sameBytes(byRefresh, expected));
    }
    EXPECT_EQ(child.updates, 0);
    EXPECT_TRUE(sameNodes(manager.allNodes(), {{"", "child"}}));
}

// Dump records carry every type and name byte for byte.
class HostileDumpTest : public HostileNamesTest {
protected:
    HostileDumpTest() : HostileNamesTest(true) {}
};

// The child sorts first (empty type, empty name), so it is expanded first:
// it becomes vertex 0, its parents follow in list order (a repeat only
// adds an edge), and the grandparent comes last.
TEST_F(HostileDumpTest, RecordsHoldEveryTypeAndNameByteForByte) {
    const NodeKey child("", "");
    std::vector<NodeKey> parents;
    for (const std::string& type : hostileStrings()) {
        parents.emplace_back(type, bytes("\0", 1));
        parents.emplace_back(type, "\xff");
    }
    parents.emplace_back("B", mebibyte());
    parents = shuffled(parents);
    parents.push_back(parents.front());
    const NodeKey grandparent(bytes("a\0", 2), mebibyte() + "\xff");
    const NodeKey& middle = parents[parents.size() / 2];

    source.add(child, infosOf(parents));
    for (const NodeKey& parent : parents) {
        source.add(parent);
    }
    source.add(middle, {infoOf(grandparent)});
    source.add(grandparent);
    manager.notify(INodeListener::ModifyNode, infoOf(child));
    manager.refreshDependenciesAndUpdateNodes();

    const auto text = [](const NodeKey& key) { return key.first + "/" + key.second; };
    std::vector<std::string> lines;
    std::string childLine = text(child) + ":";
    for (const NodeKey& parent : parents) {
        childLine += " " + text(parent);
    }
    lines.push_back(childLine);
    for (std::size_t i = 0; i + 1 < parents.size(); ++i) {
        lines.push_back(text(parents[i]) + ":" +
                        (parents[i] == middle ? " " + text(grandparent) : std::string()));
    }
    lines.push_back(text(grandparent) + ":");
    const std::string record = dumpRecord(lines);

    EXPECT_TRUE(sameNodes(manager.unreferencedNodes(), {child}));
    EXPECT_TRUE(sameBytes(readFile(dumpFile), record));
    EXPECT_TRUE(sameNodes(manager.unreferencedNodesOfType(""), {child}));
    EXPECT_TRUE(sameBytes(readFile(dumpFile), record + record));
}

// A cycle among hostile nodes. The message lists the search path, one
// "type/name" line per node, then the parents and the child where the
// cycle closed, by name.
struct CycleCase {
    const char* name;
    std::vector<std::pair<NodeKey, std::vector<NodeKey>>> objects;
    NodeKey reported;
    std::string message;  // the whole text, NUL bytes included
    NodeKey closing;      // the child where the cycle closes
    std::vector<NodeKey> acyclicParents;  // its parents with the cycle broken
};

void PrintTo(const CycleCase& cycle, std::ostream* out) { *out << cycle.name; }

const std::string kCycleHeader = "Dag has cycles\nThe following nodes form a dependency cycle:\n";

class HostileCycleTest : public HostileNamesTest,
                         public ::testing::WithParamInterface<CycleCase> {};

TEST_P(HostileCycleTest, MessageNamesTheNodesByteForByte) {
    const CycleCase& cycle = GetParam();
    for (const auto& [key, parents] : cycle.objects) {
        source.add(key, infosOf(parents));
    }
    manager.notify(INodeListener::ModifyNode, infoOf(cycle.reported));
    std::string message = "<no exception>";
    try {
        manager.refreshDependenciesAndUpdateNodes();
    } catch (const std::runtime_error& error) {
        message = error.what();
    }
    // what() is a C string: a NUL byte ends what it can carry. Up to there
    // the text is exact; past it nothing is asked of it.
    const std::string visible = visibleText(cycle.message);
    if (visible.size() == cycle.message.size()) {
        EXPECT_TRUE(sameBytes(message, cycle.message));
    } else {
        EXPECT_TRUE(sameBytes(message.substr(0, visible.size()), visible));
    }

    // With the cycle broken, every node is updated once.
    source.add(cycle.closing, infosOf(cycle.acyclicParents));
    manager.refreshDependenciesAndUpdateNodes();
    for (const auto& [key, parents] : cycle.objects) {
        EXPECT_EQ(source.at(key).updates, 1) << describe(key);
    }
}

const std::string kM = std::string(std::size_t{1} << 20, 'm');

INSTANTIATE_TEST_SUITE_P(
    HostileNames, HostileCycleTest,
    ::testing::Values(
        CycleCase{"SelfLoopOfAMebibyteType",
                  {{{kM, "\xc0\xaf"}, {{kM, "\xc0\xaf"}}}},
                  {kM, "\xc0\xaf"},
                  kCycleHeader + kM + "/\xc0\xaf\n" +
                      "Cyclic error found while adding parents: \xc0\xaf, to child \xc0\xaf",
                  {kM, "\xc0\xaf"},
                  {}},
        CycleCase{"EmptyAndMebibyteNames",
                  {{{"", ""}, {{"\xff", kM}}}, {{"\xff", kM}, {{"", ""}}}},
                  {"", ""},
                  kCycleHeader + "/\n\xff/" + kM + "\n" +
                      "Cyclic error found while adding parents: , to child " + kM,
                  {"\xff", kM},
                  {}},
        CycleCase{"InvalidUtf8WithALeadIn",
                  {{{"B", "\xed\xa0\x80"}, {{"a", "\x80"}}},
                   {{"a", "\x80"}, {{"\xc3\x28", ""}}},
                   {{"\xc3\x28", ""}, {{"a", "\x80"}, {"\xfe\xff", "\xc3"}}},
                   {{"\xfe\xff", "\xc3"}, {}}},
                  {"B", "\xed\xa0\x80"},
                  kCycleHeader + "B/\xed\xa0\x80\na/\x80\n\xc3\x28/\n" +
                      "Cyclic error found while adding parents: \x80, \xc3, to child ",
                  {"\xc3\x28", ""},
                  {{"\xfe\xff", "\xc3"}}},
        CycleCase{"NulBytes",
                  {{{"B", "z"}, {{bytes("a\0b", 3), "x"}}},
                   {{bytes("a\0b", 3), "x"}, {{"a", bytes("x\0", 2)}}},
                   {{"a", bytes("x\0", 2)}, {{bytes("a\0b", 3), "x"}}}},
                  {"B", "z"},
                  kCycleHeader + "B/z\n" + bytes("a\0b/x\na/x\0\n", 11) +
                      "Cyclic error found while adding parents: x, to child " + bytes("x\0", 2),
                  {"a", bytes("x\0", 2)},
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
