// getLastUpdateStatus: the node's own status from its last own update, the
// object's answer merged with its listeners', or "Object not found." for a
// node without an object; none for a node not stored or never updated; kept
// through updates that do not reach the object (blocked, held back, cut
// off, a throwing object) and shared by copies.

#include <support/RefreshTestSupport.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using refresh_test::Host;
using refresh_test::RecordingListener;
using refresh_test::TestNotFoundHandler;
using refresh_test::TestObject;
using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::Optional;

// Compares both fields exactly. Wrapped in Optional, it also fails when there is no status at all,
// so a missing status can't pass for {0, ""}.
MATCHER_P2(StatusIs, result, message, "") {
    return arg.result == result && arg.message == message;
}

// The object of t/p answers `object`; two listeners of type t answer
// `first` and `second` when called. Their messages are such that the order
// of the two listeners (by address) does not show.
struct AnswerCase {
    const char* name;
    // What update() of t/p returns. In the cases below, this result also decides whether the
    // listeners are asked.
    UpdateStatus object;
    UpdateStatus first;
    UpdateStatus second;
    // The merged status expected for t/p, not what any single callback returned.
    int result;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AnswerCase. Failures then show the case name instead of raw bytes.
void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class LastUpdateStatusAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(LastUpdateStatusAnswerTest, IsTheObjectsAnswerMergedWithItsListeners) {
    const AnswerCase& c = GetParam();
    Host host;
    host.add("t", "p").answer = c.object;
    // A dependent of the same type as t/p. The listeners are registered for the whole type, so the
    // check below reads the status of t/p alone.
    host.add("t", "c", {NodeInfo("t", "p")});
    RecordingListener first;
    RecordingListener second;
    first.answer = c.first;
    second.answer = c.second;
    host.manager.registerUpdateListener("t", first);
    host.manager.registerUpdateListener("t", second);
    host.modify("t", "p");

    host.manager.refreshDependenciesAndUpdateNodes();

    EXPECT_THAT(host.manager.getLastUpdateStatus(NodeInfo("t", "p")),
                Optional(StatusIs(c.result, c.message)));
}

// In the first case, 1, 0 and 8 merge to 9, and the non-empty messages are joined by a newline,
// the object's first. An empty message adds no blank line, as "installed" alone shows. Where the
// object answers 0, 4 or 3, "installed" must be absent, which proves that the listeners were not
// asked. The last three guard the width and sign of the result: cut to one byte, 0x101 would
// become 1.
const AnswerCase kAnswers[] = {
    {"UpdatedWithListenerMessages", {1, "built"}, {0, "installed"}, {8, ""}, 9,
     "built\ninstalled"},
    {"UpdatedWithoutMessages", {1, ""}, {0, ""}, {0, ""}, 1, ""},
    {"ListenerMessageAlone", {1, ""}, {0, ""}, {0, "installed"}, 1, "installed"},
    {"NothingChangedCallsNoListener", {0, ""}, {0, "installed"}, {0, ""}, 0, ""},
    {"ErrorCallsNoListener", {4, "broken"}, {0, "installed"}, {0, ""}, 4, "broken"},
    {"UpdatedAndSuppressed", {3, "held"}, {0, "installed"}, {0, ""}, 3, "held"},
    {"LargestResultOfOneByte", {255, ""}, {0, ""}, {0, ""}, 255, ""},
    {"ResultBeyondOneByte", {0x101, ""}, {0, ""}, {0, ""}, 0x101, ""},
    {"NegativeResult", {-8, ""}, {0, ""}, {0, ""}, -8, ""},
};

// The name becomes part of the test name, so each must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Answers, LastUpdateStatusAnswerTest, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LastUpdateStatus, ANodeWithoutAnObjectAnswersObjectNotFound) {
    Host host;
    // Accepts the missing object, so the pass can finish and leave a status on the node.
    TestNotFoundHandler accepting(true);
    host.manager.addUpdateableNotFoundErrorHandler(accepting);
    // Nothing is added for t/ghost; it is known only as the parent that t/c names.
    host.add("t", "c", {NodeInfo("t", "ghost")});
    host.modify("t", "c");

    host.manager.refreshDependenciesAndUpdateNodes();

    EXPECT_THAT(host.manager.getLastUpdateStatus(NodeInfo("t", "ghost")),
                Optional(StatusIs(4, "Object not found.")));
    EXPECT_EQ(host.manager.getLastUpdateStatus(NodeInfo("t", "c")), std::nullopt)
        << "blocked at its first update: no own update ran";
}

TEST(LastUpdateStatus, NoneForANodeNotStoredOrNeverUpdated) {
    Host host({"t", "u"});
    host.add("t", "c", {NodeInfo("t", "p", false)});
    host.add("t", "p");
    host.add("u", "x");
    host.modify("t", "c");
    host.modify("u", "x");
    host.manager.refreshDependencies();
    EXPECT_EQ(host.manager.getLastUpdateStatus(NodeInfo("t", "c")), std::nullopt)
        << "refreshed, not updated";

    // Limited to type u, so t/c stays refreshed but without an update of its own.
    host.manager.refreshDependenciesAndUpdateNodes("u");
    EXPECT_THAT(host.manager.getLastUpdateStatus(NodeInfo("u", "x")), Optional(StatusIs(1, "")));
    EXPECT_EQ(host.manager.getLastUpdateStatus(NodeInfo("t", "c")), std::nullopt)
        << "not reached by the pass";
    // An unknown name under a known type and an unknown type both give an empty optional, not an
    // exception.
    EXPECT_EQ(host.manager.getLastUpdateStatus(NodeInfo("t", "missing")), std::nullopt);
    EXPECT_EQ(host.manager.getLastUpdateStatus(NodeInfo("none", "c")), std::nullopt);

    host.manager.notify(INodeListener::DeleteNode, NodeInfo("u", "x"));
    EXPECT_EQ(host.manager.getLastUpdateStatus(NodeInfo("u", "x")), std::nullopt)
        << "removed";
    // The status went with the deleted node. The same type and name start empty again until a pass
    // updates them.
    host.modify("u", "x");
    EXPECT_EQ(host.manager.getLastUpdateStatus(NodeInfo("u", "x")), std::nullopt)
        << "created again: a new node";
}

// Each own update replaces the status, with or without a message; updates
// that do not reach the object keep it.
TEST(LastUpdateStatus, EachOwnUpdateReplacesItAndOtherUpdatesKeepIt) {
    Host host;
    TestObject& parent = host.add("t", "p");
    TestObject& child = host.add("t", "c", {NodeInfo("t", "p")});
    const NodeInfo c("t", "c");
    child.answer = {1, "first"};
    host.modify("t", "c");
    host.manager.refreshDependenciesAndUpdateNodes();
    ASSERT_THAT(host.manager.getLastUpdateStatus(c), Optional(StatusIs(1, "first")));

    // The child's answer stays {1, "first"} while it is blocked and held back, so an equal status
    // alone would not prove that it was skipped. The checks of the blocked and suppressed lists do
    // that.
    parent.answer = {4, "parent broke"};
    host.modify("t", "p");
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_THAT(host.manager.getBlockedByError(), ElementsAre(c));
    EXPECT_THAT(host.manager.getLastUpdateStatus(c), Optional(StatusIs(1, "first")))
        << "blocked";

    parent.answer = {1, ""};
    host.manager.suppress(NodeInfo("t", "p"));
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_THAT(host.manager.getSuppressedByDependency(), ElementsAre(c));
    EXPECT_THAT(host.manager.getLastUpdateStatus(c), Optional(StatusIs(1, "first")))
        << "held back";

    host.manager.unsuppress(NodeInfo("t", "p"));
    // No new change is reported for the child: it stayed due through both skipped passes. Its
    // empty answer must still replace {1, "first"}, or an old message would outlive the update it
    // came from.
    child.answer = {0, ""};
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_THAT(host.manager.getLastUpdateStatus(c), Optional(StatusIs(0, ""))) << "updated";

    child.answer = {2, "on hold"};
    host.modify("t", "c");
    host.manager.refreshDependenciesAndUpdateNodes();
    EXPECT_THAT(host.manager.getLastUpdateStatus(c), Optional(StatusIs(2, "on hold")));

    // The result 2 left the child due, so this pass calls it again without a modify. The exception
    // leaves the pass before there is an answer to store.
    child.onUpdate = []() -> UpdateStatus { throw std::runtime_error("object threw"); };
    EXPECT_THROW(host.manager.refreshDependenciesAndUpdateNodes(), std::runtime_error);
    EXPECT_THAT(host.manager.getLastUpdateStatus(c), Optional(StatusIs(2, "on hold")))
        << "the object threw: no answer";
}

TEST(LastUpdateStatus, ANodeCutOffKeepsTheStatusOfItsLastOwnUpdate) {
    Host host;
    TestObject& parent = host.add("t", "p");
    host.add("t", "c", {NodeInfo("t", "p")}).answer = {1, "linked"};
    // With the cutoff on, a parent that answers 0 does not cause its dependents to be updated.
    host.manager.setChangeCutoff(true);
    host.modify("t", "c");
    host.manager.refreshDependenciesAndUpdateNodes();

    parent.answer = {0, "unchanged"};
    host.modify("t", "p");
    // Drops the calls of the first pass, so the check below sees the second one only.
    host.order.clear();
    host.manager.refreshDependenciesAndUpdateNodes();

    // Needed before the status checks: the child would answer {1, "linked"} again if called, and
    // the status could not tell the difference.
    ASSERT_THAT(host.order, ElementsAre("t/p"));
    EXPECT_THAT(host.manager.getLastUpdateStatus(NodeInfo("t", "c")),
                Optional(StatusIs(1, "linked")));
    EXPECT_THAT(host.manager.getLastUpdateStatus(NodeInfo("t", "p")),
                Optional(StatusIs(0, "unchanged")));
}

// Copies hold the same nodes: an update through either shows in both.
TEST(LastUpdateStatus, CopiesSeeTheSameStatuses) {
    Host host;
    TestObject& object = host.add("t", "p");
    object.answer = {1, "one"};
    host.modify("t", "p");
    host.manager.refreshDependenciesAndUpdateNodes();
    DependencyManager copy(host.manager);
    EXPECT_THAT(copy.getLastUpdateStatus(NodeInfo("t", "p")), Optional(StatusIs(1, "one")));

    object.answer = {4, "two"};
    // The change and the pass go through the copy, while the result is read through the original.
    copy.notify(INodeListener::ModifyNode, NodeInfo("t", "p"));
    copy.refreshDependenciesAndUpdateNodes();
    EXPECT_THAT(host.manager.getLastUpdateStatus(NodeInfo("t", "p")),
                Optional(StatusIs(4, "two")));

    // A move carries the nodes and their statuses along. The source is not used afterwards, and
    // the const target shows that reading a status needs no mutable manager.
    const DependencyManager moved(std::move(copy));
    EXPECT_THAT(moved.getLastUpdateStatus(NodeInfo("t", "p")), Optional(StatusIs(4, "two")));
}

}  // namespace
