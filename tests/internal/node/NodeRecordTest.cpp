// The node record: the state of a new node, its setters, and its printout,
// byte for byte, with and without an object, with a fetched parent list and
// on a stream that prints bool values as words.

#include <depgraph/internal/graph/DependencyNode.h>
#include <depgraph/internal/graph/NodePool.h>

#include <support/TestHost.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testhost::RecordingListener;
using testhost::TestObject;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Nodes live in a pool; the tests make theirs in one of their own.
class Nodes {
public:
    // Gives each node type id 0 and a name taken from the pool's size: "n0" for the first, "n1"
    // for the next. Nothing here destroys a node, so the size keeps rising and the names stay
    // distinct. The returned reference survives later calls because records don't move as the pool
    // grows.
    DependencyNode& make(IUpdateable* object, bool primary,
                         const DependencyNode::ListenerSet* listeners = nullptr) {
        return pool_[pool_.create(0, "n" + std::to_string(pool_.size()), object, primary,
                                  listeners)];
    }

private:
    depgraph::NodePool pool_;
};

// A listener set kept for the test's life.
const DependencyNode::ListenerSet* listenerSet(std::set<IUpdateListener*> set) {
    // Being static, the vector outlasts the single test and grows with each call. The unique_ptr
    // keeps every set at its own address when the vector reallocates, so pointers returned earlier
    // stay valid.
    static std::vector<std::unique_ptr<DependencyNode::ListenerSet>> kept;
    kept.push_back(std::make_unique<DependencyNode::ListenerSet>(std::move(set)));
    return kept.back().get();
}

std::string printout(const DependencyNode& node) {
    // A fresh stream starts with the default flags, so bool values come out as 0 and 1 here.
    std::ostringstream out;
    out << node;
    return out.str();
}

// --- A new node ----------------------------------------------------------------------

struct NewNodeCase {
    // Becomes the last part of the test's name, so it must be unique in the list and hold only
    // letters, digits or underscores.
    const char* name;
    bool withObject;
    bool primary;
};

class NewNodeTest : public ::testing::TestWithParam<NewNodeCase> {};

TEST_P(NewNodeTest, IsPendingAndClearOfEveryOtherFlag) {
    const NewNodeCase& c = GetParam();
    TestObject object("job/a");
    // An array, since its elements have rising addresses: that fixes the order in which a set of
    // pointers to them iterates.
    RecordingListener listeners[2];
    IUpdateable* given = c.withObject ? &object : nullptr;

    // Declared after the object and the listeners, so the pool is destroyed first, while what its
    // nodes were given still exists.
    Nodes nodes;
    // The listeners are passed in reverse; the check below expects them by address, which shows
    // that the set's order counts and not the order of the arguments.
    const DependencyNode& node =
        nodes.make(given, c.primary, listenerSet({&listeners[1], &listeners[0]}));

    EXPECT_TRUE(node.isPending());
    EXPECT_EQ(node.isPrimary(), c.primary);
    EXPECT_FALSE(node.isSuppressed());
    EXPECT_FALSE(node.isSuppressedByDependency());
    EXPECT_FALSE(node.isInError());
    EXPECT_FALSE(node.isBlockedByError());
    EXPECT_FALSE(node.parentsKnown());
    EXPECT_EQ(node.hasUpdateable(), c.withObject);
    EXPECT_EQ(node.updateable(), given);
    EXPECT_THAT(node.scheduledListeners(), ElementsAre(&listeners[0], &listeners[1]));
    EXPECT_EQ(object.parentRequests, 0) << "creating a node asks its object nothing";
    EXPECT_EQ(object.updates, 0);
}

// The four rows are every pairing of withObject and primary, so neither value can influence the
// other unnoticed.
INSTANTIATE_TEST_SUITE_P(NodeRecord, NewNodeTest,
                         ::testing::Values(NewNodeCase{"ObjectPrimary", true, true},
                                           NewNodeCase{"ObjectNotPrimary", true, false},
                                           NewNodeCase{"NoObjectPrimary", false, true},
                                           NewNodeCase{"NoObjectNotPrimary", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty set and a null pointer must read alike, so that a caller can walk scheduledListeners()
// without asking which of the two the node was given.
TEST(NodeRecord, ANodeWithoutListenersHasAnEmptySet) {
    Nodes nodes;
    const DependencyNode& withEmpty = nodes.make(nullptr, true, listenerSet({}));
    const DependencyNode& withNull = nodes.make(nullptr, true);
    EXPECT_THAT(withEmpty.scheduledListeners(), IsEmpty());
    EXPECT_THAT(withNull.scheduledListeners(), IsEmpty());
}

// Suppression is a flag, not a counter: after two suppress() calls a counter would still stand at
// 1 following the first unsuppress(). The second unsuppress() meets a flag already clear and must
// leave it so.
TEST(NodeRecord, SuppressionDoesNotCount) {
    Nodes nodes;
    DependencyNode& node = nodes.make(nullptr, true);
    node.suppress();
    node.suppress();
    EXPECT_TRUE(node.isSuppressed());
    node.unsuppress();
    EXPECT_FALSE(node.isSuppressed());
    node.unsuppress();
    EXPECT_FALSE(node.isSuppressed());
}

TEST(NodeRecord, EachSetterWritesItsOwnFlagOnly) {
    Nodes nodes;
    // Starts as not primary, so that setPrimary(true) makes a visible change before it is taken
    // back.
    DependencyNode& node = nodes.make(nullptr, false);

    node.setPrimary(true);
    EXPECT_TRUE(node.isPrimary());
    node.setPrimary(false);
    EXPECT_FALSE(node.isPrimary());
    // The pending flag is already set in a new node. Setting it again after suppress() shows that
    // the suppressed flag outlives a later write to another flag.
    node.suppress();
    node.setPending();

    EXPECT_TRUE(node.isPending());
    EXPECT_TRUE(node.isSuppressed());
    EXPECT_FALSE(node.isPrimary());
    EXPECT_FALSE(node.isSuppressedByDependency());
    EXPECT_FALSE(node.isInError());
    EXPECT_FALSE(node.isBlockedByError());
}

TEST(NodeRecord, NewListenersReplaceTheOldSet) {
    RecordingListener listeners[3];
    Nodes nodes;
    DependencyNode& node = nodes.make(nullptr, true, listenerSet({&listeners[0]}));

    // The new set shares no listener with the old one. ElementsAre demands the exact content, so a
    // setter that merged the sets would fail on the leftover listeners[0].
    node.setScheduledListeners(listenerSet({&listeners[2], &listeners[1]}));

    EXPECT_THAT(node.scheduledListeners(), ElementsAre(&listeners[1], &listeners[2]));
}

TEST(NodeRecord, RequestedParentsKeepOrderAndRepeatsWithoutImplementationNodes) {
    TestObject object("job/a");
    // Of these four entries only "i", built with the two extra true arguments, is dropped. "p"
    // stands first and last, so removing duplicates or sorting would change the expected p, q, p.
    object.parents = {NodeInfo("job", "p"), NodeInfo("job", "i", true, true),
                      NodeInfo("job", "q"), NodeInfo("job", "p")};
    Nodes nodes;
    const DependencyNode& node = nodes.make(&object, true);

    // requestParents() asks the object and hands back the list without storing it; parentsKnown()
    // turns true through setParents(). The request count checked below is 1, so this must stay the
    // only request made of the object.
    EXPECT_THAT(testhost::names(node.requestParents()), ElementsAre("job/p", "job/q", "job/p"));
    EXPECT_FALSE(node.parentsKnown()) << "requesting changes nothing in the node";
    EXPECT_EQ(object.parentRequests, 1);
    // With no object to ask, the answer is an empty list and not a failure.
    EXPECT_THAT(nodes.make(nullptr, true).requestParents(), IsEmpty());
}

TEST(NodeRecord, AStoredListIsKnownUntilResetWhichKeepsItsPlace) {
    Nodes nodes;
    DependencyNode& node = nodes.make(nullptr, true);

    // Begin 7, count 3 and resolved at 5: three different numbers, so that fields swapped with one
    // another would show. The reset clears only the known state, and all three can still be read
    // afterwards.
    node.setParents(7, 3, 5);
    EXPECT_TRUE(node.parentsKnown());
    node.resetParents();
    EXPECT_FALSE(node.parentsKnown());
    EXPECT_EQ(node.parentsBegin(), 7u);
    EXPECT_EQ(node.parentCount(), 3u);
    EXPECT_EQ(node.resolvedAt(), 5u);
}

// --- Printout -------------------------------------------------------------------------

TEST(NodePrintout, ANewNodeWithoutObjectPrintsThreeLines) {
    Nodes nodes;
    const DependencyNode& node = nodes.make(nullptr, false);

    // The expected text is built through a stream because the printed form of a pointer, null
    // included, is up to the standard library.
    std::ostringstream expected;
    expected << "DependencyNode this address " << static_cast<const void*>(&node)
             << " pending flag 1 primary flag 0\n"
             << "parent list sizes 0\n"
             << "updateable address " << static_cast<const void*>(nullptr) << "\n";
    EXPECT_EQ(printout(node), expected.str());
}

TEST(NodePrintout, AnObjectAddsAFourthLineWithItsOwnPrintout) {
    TestObject object("job/a");
    Nodes nodes;
    const DependencyNode& node = nodes.make(&object, true);

    std::ostringstream objectText;
    // The cast selects the printout for IUpdateable, the text which the node's fourth line must
    // repeat.
    objectText << static_cast<const IUpdateable&>(object);
    std::ostringstream expected;
    expected << "DependencyNode this address " << static_cast<const void*>(&node)
             << " pending flag 1 primary flag 1\n"
             << "parent list sizes 0\n"
             << "updateable address " << static_cast<const void*>(&object) << "\n"
             << "updateable info " << objectText.str() << "\n";

    EXPECT_EQ(printout(node), expected.str());
    // Pins the object's own text too; otherwise the comparison above would accept whatever the
    // object prints, as both sides would contain it.
    EXPECT_EQ(objectText.str(),
              "IUpdateable@" + [&] {
                  std::ostringstream address;
                  address << static_cast<const void*>(&object);
                  return address.str();
              }());
    EXPECT_EQ(object.parentRequests, 0) << "printing fetches no parents";
}

TEST(NodePrintout, ShowsTheCountOfTheParentListAsLastFetched) {
    TestObject object("job/a");
    Nodes nodes;
    // The node has an object, so a fetch during printing would raise parentRequests; without one,
    // the zero at the end would prove nothing.
    DependencyNode& node = nodes.make(&object, true);

    // The line feeds on both sides pin the whole line: a count of 30 would not pass for 3.
    EXPECT_THAT(printout(node), ::testing::HasSubstr("\nparent list sizes 0\n"));
    node.setParents(0, 3, 0);
    EXPECT_THAT(printout(node), ::testing::HasSubstr("\nparent list sizes 3\n"));
    node.resetParents();
    EXPECT_THAT(printout(node), ::testing::HasSubstr("\nparent list sizes 3\n"))
        << "a reset keeps the old list until the next fetch";
    EXPECT_EQ(object.parentRequests, 0) << "printing fetches no parents";
}

TEST(NodePrintout, UsesTheStreamsFormattingAsItStands) {
    Nodes nodes;
    DependencyNode& node = nodes.make(nullptr, false);
    node.suppress();  // not part of the printout

    std::ostringstream words;
    // boolalpha stays set on a stream until it is cleared, which is why the numeric form below
    // needs a stream of its own.
    words << std::boolalpha << node;
    EXPECT_THAT(words.str(), ::testing::HasSubstr(" pending flag true primary flag false\n"));
    EXPECT_TRUE(words.flags() & std::ios_base::boolalpha) << "the operator sets no flags";

    std::ostringstream numbers;
    numbers << node;
    EXPECT_THAT(numbers.str(), ::testing::HasSubstr(" pending flag 1 primary flag 0\n"));
    EXPECT_FALSE(numbers.flags() & std::ios_base::boolalpha);
}

TEST(NodePrintout, EndsWithAFlush) {
    // A stream buffer that counts the flushes the stream asks of it.
    struct CountingBuffer : std::stringbuf {
        int syncs = 0;
        // Flushing an ostream ends in its buffer's sync(), so counting here sees each flush; the
        // call is then passed on to the real buffer.
        int sync() override {
            ++syncs;
            return std::stringbuf::sync();
        }
    };
    CountingBuffer buffer;
    std::ostream out(&buffer);
    Nodes nodes;
    // Without an object the node prints three lines. Ending every line with std::endl would give
    // three syncs, so the expected 1 allows a flush at the end only.
    const DependencyNode& node = nodes.make(nullptr, true);

    std::ostream& returned = out << node;

    // The operator must return the stream it was given, or chained output would go elsewhere.
    EXPECT_EQ(&returned, &out);
    EXPECT_EQ(buffer.syncs, 1);
    EXPECT_EQ(buffer.str().back(), '\n');
}

}  // namespace
