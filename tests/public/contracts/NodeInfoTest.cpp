// The node identity, its comparisons and hash, and its stream output.
#include <depgraph/depgraph.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// Prints through the type's own operator<<, so the tests compare the text a caller would see.
template <typename T>
std::string printed(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

TEST(NodeInfoTest, DefaultNamesNothingAndIsNeitherPrimaryNorImplementation) {
    const NodeInfo none;
    EXPECT_EQ(none.type(), "");
    EXPECT_EQ(none.name(), "");
    // A default node is not primary, unlike one built from a type and a name, which is primary
    // unless told otherwise.
    EXPECT_FALSE(none.isPrimary());
    EXPECT_FALSE(none.isImplementation());
    EXPECT_FALSE(isImplementationNode(none));
    // The separator is printed even with both parts empty.
    EXPECT_EQ(printed(none), "/");
}

TEST(NodeInfoTest, KeepsWhatItWasBuiltWith) {
    const NodeInfo plain("job", "build");
    EXPECT_EQ(plain.type(), "job");
    EXPECT_EQ(plain.name(), "build");
    EXPECT_TRUE(plain.isPrimary());
    EXPECT_FALSE(isImplementationNode(plain));

    // The third argument is the primary flag and the fourth the implementation flag.
    const NodeInfo inner("job", "step", false, true);
    EXPECT_FALSE(inner.isPrimary());
    EXPECT_TRUE(isImplementationNode(inner));
}

TEST(NodeInfoTest, PrintsTypeSlashNameAndListsInBrackets) {
    EXPECT_EQ(printed(NodeInfo("job", "build")), "job/build");
    EXPECT_EQ(printed(std::vector<NodeInfo>{}), "[]");
    EXPECT_EQ(printed(std::vector<NodeInfo>{NodeInfo("a", "x")}), "[a/x]");
    // The separator stands between elements, with none after the last.
    EXPECT_EQ(printed(std::vector<NodeInfo>{NodeInfo("a", "x"), NodeInfo("b", "y")}), "[a/x, b/y]");
}

TEST(NodeInfoTest, UpdateablePrintsItsAddress) {
    // The smallest concrete object: both overrides return empty values, as nothing but its address
    // matters here.
    struct Object : IUpdateable {
        UpdateStatus update() override { return {}; }
        std::vector<NodeInfo> getParentInfos() override { return {}; }
    } object;
    std::ostringstream expected;
    expected << "IUpdateable@" << static_cast<const void*>(&object);
    // The cast makes the template print through the interface type. As that is the object's single
    // base, its address matches the one in the expected text.
    EXPECT_EQ(printed(static_cast<const IUpdateable&>(object)), expected.str());
}

// --- Identity: type and name, byte-wise; the flags play no part.

std::string bytes(const char* text, std::size_t size) { return std::string(text, size); }

// One node with every combination of the two flags.
std::vector<NodeInfo> withEveryFlag(const std::string& type, const std::string& name) {
    return {NodeInfo(type, name, false, false), NodeInfo(type, name, true, false),
            NodeInfo(type, name, false, true), NodeInfo(type, name, true, true)};
}

TEST(NodeInfoIdentityTest, EqualWhateverTheFlagsAndHashedAlike) {
    const std::hash<NodeInfo> hash;
    // The nested loops cover 16 pairs, including a node with itself and both orders of two
    // different flag settings. Neither being less than the other is what makes an ordered set
    // treat them as one node.
    for (const NodeInfo& left : withEveryFlag("job", "build")) {
        for (const NodeInfo& right : withEveryFlag("job", "build")) {
            EXPECT_TRUE(left == right) << left.isPrimary() << left.isImplementation();
            EXPECT_FALSE(left != right);
            EXPECT_FALSE(left < right);
            // Equal nodes must hash alike, or an unordered set could hold the same node twice.
            EXPECT_EQ(hash(left), hash(right));
        }
    }
    // Even the empty default node equals one with the same empty strings and both flags set.
    EXPECT_TRUE(NodeInfo() == NodeInfo("", "", true, true));
}

// Pairs of different nodes, the first before the second: every position where
// a byte-wise order on (type, name) can go wrong.
struct OrderedPair {
    // Shown in the trace when a pair fails.
    const char* what;
    NodeInfo before;
    NodeInfo after;
};

// The split pair, a with bc and ab with c, joins to the same text, so comparing type and name run
// together would call them equal. Names with a NUL are built with an explicit size, because a
// plain C string would end at it. The high-byte pairs fail if char is compared as a signed value,
// where 0x80 is negative and would sort before z.
std::vector<OrderedPair> orderedPairs() {
    return {
        {"type decides before name", NodeInfo("a", "z"), NodeInfo("b", "a")},
        {"same type, name decides", NodeInfo("job", "a"), NodeInfo("job", "b")},
        {"a prefix comes first", NodeInfo("job", "a"), NodeInfo("job", "ab")},
        {"an empty name comes first", NodeInfo("job", ""), NodeInfo("job", "a")},
        {"the type/name split counts", NodeInfo("a", "bc"), NodeInfo("ab", "c")},
        {"type and name swapped", NodeInfo("a", "b"), NodeInfo("b", "a")},
        {"NUL inside a name", NodeInfo("job", "a"), NodeInfo("job", bytes("a\0", 2))},
        {"bytes after a NUL count", NodeInfo("job", bytes("a\0a", 3)),
         NodeInfo("job", bytes("a\0b", 3))},
        {"NUL below every other byte", NodeInfo("job", bytes("\0", 1)), NodeInfo("job", "\x01")},
        {"NUL inside a type", NodeInfo(bytes("j\0a", 3), "x"), NodeInfo(bytes("j\0b", 3), "x")},
        {"high bytes above ASCII", NodeInfo("job", "z"), NodeInfo("job", "\x80")},
        {"high bytes in order", NodeInfo("job", "\x80"), NodeInfo("job", "\xff")},
        {"high byte in the type", NodeInfo("~", "a"), NodeInfo("\xc3\xa9", "a")},
        {"upper case before lower case", NodeInfo("job", "Z"), NodeInfo("job", "a")},
    };
}

TEST(NodeInfoIdentityTest, DifferentNodesCompareByTypeThenNameByteWise) {
    for (const OrderedPair& pair : orderedPairs()) {
        SCOPED_TRACE(pair.what);
        // Both directions of less-than, equality and inequality are checked, so an operator that
        // ignores one side or disagrees with the others is caught.
        EXPECT_TRUE(pair.before < pair.after);
        EXPECT_FALSE(pair.after < pair.before);
        EXPECT_FALSE(pair.before == pair.after);
        EXPECT_TRUE(pair.before != pair.after);
        EXPECT_FALSE(pair.after == pair.before);
        EXPECT_TRUE(pair.after != pair.before);
        // The flags do not move a node in the order.
        EXPECT_TRUE(NodeInfo(pair.before.type(), pair.before.name(), false, true) <
                    NodeInfo(pair.after.type(), pair.after.name(), true, false));
    }
}

// Every node of the pairs above, shuffled, with repeats that differ in their
// flags only.
std::vector<NodeInfo> mixedNodes() {
    // Three entries per pair: the 14 pairs give 42 nodes. The later node goes in before the
    // earlier one, so the input is not already sorted, and the flagged copy goes in before the
    // plain one.
    std::vector<NodeInfo> nodes;
    for (const OrderedPair& pair : orderedPairs()) {
        nodes.push_back(pair.after);
        nodes.push_back(NodeInfo(pair.before.type(), pair.before.name(), false, true));
        nodes.push_back(pair.before);
    }
    return nodes;
}

// The distinct nodes of mixedNodes(), in type-then-name byte order.
std::vector<std::pair<std::string, std::string>> expectedDistinct() {
    // The reference order comes from pairs of std::string, which compare bytes as unsigned, so it
    // does not rest on the operators of NodeInfo under test.
    std::set<std::pair<std::string, std::string>> keys;
    for (const NodeInfo& node : mixedNodes()) {
        keys.emplace(node.type(), node.name());
    }
    return {keys.begin(), keys.end()};
}

// Keeps order and repeats as they are, so a comparison with the expected keys notices both a
// misplaced node and a duplicate.
std::vector<std::pair<std::string, std::string>> keysOf(const std::vector<NodeInfo>& nodes) {
    std::vector<std::pair<std::string, std::string>> keys;
    for (const NodeInfo& node : nodes) {
        keys.emplace_back(node.type(), node.name());
    }
    return keys;
}

TEST(NodeInfoIdentityTest, OrderedSetHoldsEachNodeOnceInByteOrder) {
    const std::vector<NodeInfo> nodes = mixedNodes();
    std::set<NodeInfo> set(nodes.begin(), nodes.end());
    EXPECT_EQ(keysOf({set.begin(), set.end()}), expectedDistinct());
    // A node that differs in its flags only is already there.
    EXPECT_FALSE(set.insert(NodeInfo("job", "a", false, true)).second);
    EXPECT_FALSE(set.insert(NodeInfo("job", "a", true, false)).second);
    // The name is two bytes long, ending in a NUL, and must be found as a node apart from job/a.
    EXPECT_EQ(set.count(NodeInfo("job", bytes("a\0", 2), false)), 1u);

    std::vector<NodeInfo> sorted = nodes;
    // std::unique removes neighbouring equals alone, so the sort must come first. The result is
    // right only if less-than and equality agree on which nodes are the same.
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(keysOf(sorted), expectedDistinct());
}

TEST(NodeInfoIdentityTest, UnorderedSetHoldsEachNodeOnceAndFindsItWhateverTheFlags) {
    const std::vector<NodeInfo> nodes = mixedNodes();
    const std::unordered_set<NodeInfo> set(nodes.begin(), nodes.end());
    // A hash or equality that looked at the flags would leave too many nodes, and one that stopped
    // at a NUL would merge different nodes and leave too few.
    EXPECT_EQ(set.size(), expectedDistinct().size());
    for (const auto& [type, name] : expectedDistinct()) {
        EXPECT_EQ(set.count(NodeInfo(type, name, false, true)), 1u) << type << "/" << name;
    }
    EXPECT_EQ(set.count(NodeInfo("job", "c")), 0u);
    // Nodes named a, and a followed by a NUL and another byte, are stored, so a comparison that
    // ended at the NUL would find this one by mistake.
    EXPECT_EQ(set.count(NodeInfo("job", bytes("a\0c", 3))), 0u);
}

TEST(NodeInfoIdentityTest, FindLooksAtTypeAndNameOnly) {
    // Positions matter below: 1 shares its name with 3 but not its type, and 2 differs from 3 by a
    // trailing NUL.
    const std::vector<NodeInfo> nodes = {NodeInfo("job", "a"), NodeInfo("file", "b", false),
                                         NodeInfo("job", bytes("b\0", 2)), NodeInfo("job", "b")};
    EXPECT_EQ(
        std::find(nodes.begin(), nodes.end(), NodeInfo("file", "b", true, true)) - nodes.begin(),
        1);
    // The search has to pass over positions 1 and 2 to reach 3, although the flag differs from the
    // stored node's.
    EXPECT_EQ(std::find(nodes.begin(), nodes.end(), NodeInfo("job", "b", false)) - nodes.begin(),
              3);
    // The type file and the name a both occur in the list, but not in the same node.
    EXPECT_EQ(std::find(nodes.begin(), nodes.end(), NodeInfo("file", "a")), nodes.end());
}

}  // namespace
