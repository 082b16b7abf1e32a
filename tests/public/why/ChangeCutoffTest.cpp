// The change cutoff: a node pending only because an ancestor was is updated
// only when one of its parents answered Updated in an own update since the
// node's own last update. Each case builds a small graph, brings it up to
// date, then runs steps of host actions and one refresh each, and checks the
// objects called (in order) and the nodes left pending, with the cutoff on
// and with it off (as the library always did); every case runs with the
// incremental refresh on and off.

#include <support/CaseHost.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using refresh_test::CaseHost;
using refresh_test::names;
using refresh_test::RecordingListener;
using refresh_test::words;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One step: host actions, separated by ';' ("report t/p", "t/p answers 0",
// "suppress t/p", "unsuppress t/p"), then a refresh ("all", "type a",
// "list t/p t/c"); the objects called in order and the nodes pending
// afterwards, with the cutoff on and off.
struct Step {
    const char* actions;
    const char* refresh;
    const char* calledOn;
    const char* calledOff;
    const char* pendingOn;
    const char* pendingOff;
};

// A graph ("child: parent parent ...", every node of the graph named in a
// line of its own or as a parent), first brought up to date with every
// node reported, then the steps.
struct CutoffCase {
    const char* name;
    std::vector<const char*> graph;
    std::vector<Step> steps;
};

// Four types, no listeners; the nodes named only as parents are found
// through their children.
CaseHost::Options cutoffHost() { return {.types = {"t", "a", "b", "c"}}; }

void PrintTo(const CutoffCase& c, std::ostream* out) { *out << c.name; }

class ChangeCutoffTest
    : public ::testing::TestWithParam<std::tuple<CutoffCase, bool, bool>> {};

TEST_P(ChangeCutoffTest, CallsTheObjectsItMustAndLeavesTheRestUpToDate) {
    const auto& [c, cutoff, incremental] = GetParam();
    CaseHost scenario(c.graph, cutoffHost());
    scenario.manager().setChangeCutoff(cutoff);
    scenario.manager().setIncrementalRefresh(incremental);
    scenario.build();
    ASSERT_THAT(scenario.manager().getPending(), IsEmpty());

    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + step.actions + " / " +
                     step.refresh);
        scenario.order().clear();
        scenario.act(step.actions);
        scenario.refresh(step.refresh);
        EXPECT_EQ(scenario.order(), words(cutoff ? step.calledOn : step.calledOff));
        EXPECT_EQ(names(scenario.manager().getPending()),
                  words(cutoff ? step.pendingOn : step.pendingOff));
    }
}

const CutoffCase kCases[] = {
    {"ParentAnswersNothingChanged",
     {"t/c: t/p"},
     {{"report t/p; t/p answers 0", "all", "t/p", "t/p t/c", "", ""}}},
    {"ParentAnswersUpdated",
     {"t/c: t/p"},
     {{"report t/p", "all", "t/p t/c", "t/p t/c", "", ""}}},
    {"OneOfTwoParentsAnswersUpdated",
     {"t/c: t/p t/q"},
     {{"report t/p; report t/q; t/p answers 0", "all", "t/p t/q t/c", "t/p t/q t/c", "", ""}}},
    {"NeitherOfTwoParentsAnswersUpdated",
     {"t/c: t/p t/q"},
     {{"report t/p; report t/q; t/p answers 0; t/q answers 0", "all", "t/p t/q",
       "t/p t/q t/c", "", ""}}},
    {"OnlyTheChangedParentIsPending",
     {"t/c: t/p t/q"},
     {{"report t/q", "all", "t/q t/c", "t/q t/c", "", ""}}},
    // b's merged status carries a's Updated; b itself answered 0.
    {"TheCutoffTravelsDownAChain",
     {"t/b: t/a", "t/c: t/b", "t/d: t/c"},
     {{"report t/a; t/b answers 0", "all", "t/a t/b", "t/a t/b t/c t/d", "", ""},
      {"report t/a", "all", "t/a t/b", "t/a t/b t/c t/d", "", ""}}},
    {"AChangeGoesDownTheChangedSideOfADiamond",
     {"t/b: t/a", "t/c: t/a", "t/d: t/b t/c"},
     {{"report t/a; t/b answers 0", "all", "t/a t/b t/c t/d", "t/a t/b t/c t/d", "", ""},
      {"report t/a; t/c answers 0", "all", "t/a t/b t/c", "t/a t/b t/c t/d", "", ""}}},
    {"ANodeReportedUnderAnUnchangedParent",
     {"t/c: t/p"},
     {{"report t/c", "all", "t/c", "t/c", "", ""},
      {"report t/p; report t/c; t/p answers 0", "all", "t/p t/c", "t/p t/c", "", ""}}},
    // A node left pending by a blocked update is updated as before the
    // cutoff, whatever its parents answer then.
    {"ABlockedChildIsUpdatedOnceItsParentRecovers",
     {"t/c: t/p", "t/g: t/c"},
     {{"report t/p; t/p answers 4", "all", "t/p", "t/p", "t/c t/g t/p", "t/c t/g t/p"},
      {"t/p answers 0; t/c answers 0", "all", "t/p t/c t/g", "t/p t/c t/g", "", ""},
      {"report t/p", "all", "t/p", "t/p t/c t/g", "", ""}}},
    {"AFailedNodeIsUpdatedAgain",
     {"t/c: t/p"},
     {{"report t/p; t/p answers 0; t/c answers 4", "all", "t/p", "t/p t/c", "", "t/c"},
      {"report t/c", "all", "t/c", "t/c", "t/c", "t/c"},
      {"t/c answers 0", "all", "t/c", "t/c", "", ""}}},
    // Nodes held back by a suppressed parent are updated as before once it
    // is released.
    {"HeldBackNodesAreUpdatedOnceTheParentIsReleased",
     {"t/c: t/p", "t/g: t/c"},
     {{"suppress t/p; report t/p", "all", "", "", "t/c t/g t/p", "t/c t/g t/p"},
      {"unsuppress t/p; t/p answers 0; t/c answers 0", "all", "t/p t/c t/g", "t/p t/c t/g",
       "", ""}}},
    {"ASuppressedChildIsUpdatedOnceReleased",
     {"t/c: t/p"},
     {{"suppress t/c; report t/p; t/p answers 0", "all", "t/p", "t/p", "t/c", "t/c"},
      {"unsuppress t/c", "all", "t/c", "t/c", "", ""}}},
    {"ATypePassThatDoesNotReachTheChildKeepsTheChange",
     {"b/c: a/p"},
     {{"report a/p", "type a", "a/p", "a/p", "b/c", "b/c"},
      {"report a/p; a/p answers 0", "type a", "a/p", "a/p", "b/c", "b/c"},
      {"", "type b", "b/c", "b/c", "", ""}}},
    {"ATypePassReachingTheChildLaterStillCutsItOff",
     {"b/c: a/p"},
     {{"report a/p; a/p answers 0", "type a", "a/p", "a/p", "b/c", "b/c"},
      {"", "type b", "", "b/c", "", ""}}},
    // b/y is cut off in the second step; c/z still sees b/y's change from
    // the first.
    {"AGrandchildSeesAChangeFromAPassThatDidNotReachIt",
     {"b/y: a/x", "c/z: b/y"},
     {{"report a/x", "type b", "a/x b/y", "a/x b/y", "c/z", "c/z"},
      {"report a/x; a/x answers 0", "type b", "a/x", "a/x b/y", "c/z", "c/z"},
      {"", "type c", "c/z", "c/z", "", ""}}},
    {"AListPassThatDoesNotReachTheChildKeepsTheChange",
     {"t/c: t/p"},
     {{"report t/p", "list t/p", "t/p", "t/p", "t/c", "t/c"},
      {"", "list t/c", "t/c", "t/c", "", ""}}},
    {"AListPassReachingTheChildLaterStillCutsItOff",
     {"t/c: t/p"},
     {{"report t/p; t/p answers 0", "list t/p", "t/p", "t/p", "t/c", "t/c"},
      {"", "list t/c", "", "t/c", "", ""}}},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangeCutoffTest,
    ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool(), ::testing::Bool()),
    [](const ::testing::TestParamInfo<ChangeCutoffTest::ParamType>& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "_CutoffOn" : "_CutoffOff") + "_" +
               refresh_test::modeName(std::get<2>(info.param));
    });

// A node cut off: neither its object nor its listeners are called, it is
// neither pending nor in error, and the three refresh forms that update
// agree.
TEST(ChangeCutoff, ACutOffNodeCallsNoListenerAndEndsUpToDate) {
    for (const char* form : {"all", "type t", "list t/c"}) {
        SCOPED_TRACE(form);
        CaseHost scenario({"t/c: t/p"}, cutoffHost());
        RecordingListener listener;
        scenario.manager().registerUpdateListener("t", listener);
        scenario.manager().setChangeCutoff(true);
        scenario.build();
        listener.updated.clear();
        scenario.order().clear();

        scenario.act("report t/p; t/p answers 0");
        scenario.refresh(form);

        EXPECT_THAT(scenario.order(), ElementsAre("t/p"));
        EXPECT_THAT(listener.updated, IsEmpty());
        EXPECT_THAT(scenario.manager().getPending(), IsEmpty());
        EXPECT_THAT(scenario.manager().getInError(), IsEmpty());
        EXPECT_THAT(scenario.manager().getBlockedByError(), IsEmpty());
    }
}

// Copies keep the setting; a copy with it off updates as before over the
// same nodes.
TEST(ChangeCutoff, IsOffByDefaultAndCopiesKeepIt) {
    DependencyManager manager;
    EXPECT_FALSE(manager.changeCutoff());
    manager.setChangeCutoff(true);
    const DependencyManager copy(manager);
    EXPECT_TRUE(copy.changeCutoff());
    DependencyManager moved(std::move(manager));
    EXPECT_TRUE(moved.changeCutoff());
    moved.setChangeCutoff(false);
    EXPECT_FALSE(moved.changeCutoff());
    EXPECT_TRUE(copy.changeCutoff());
}

// Switched on after updates made with it off, the cutoff judges by them.
TEST(ChangeCutoff, JudgesByUpdatesMadeWhileItWasOff) {
    CaseHost scenario({"t/c: t/p"}, cutoffHost());
    scenario.build();
    scenario.act("report t/p; t/p answers 0");
    scenario.refresh("list t/p");
    ASSERT_THAT(scenario.order(), ElementsAre("t/p", "t/c", "t/p"));  // build, then t/p

    scenario.order().clear();
    scenario.manager().setChangeCutoff(true);
    scenario.refresh("all");
    EXPECT_THAT(scenario.order(), IsEmpty());
    EXPECT_THAT(scenario.manager().getPending(), IsEmpty());
}

}  // namespace
