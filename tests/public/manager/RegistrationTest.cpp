// DependencyManager registrations: the order in which object sources,
// update listeners, not-found handlers and change reporters are called, the
// types that registrations make known to the update by type, and the event
// logger, including a reset to the library's silent logger.

#include <support/ManagerTestSupport.h>

#include <depgraph/depgraph.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace managertest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// --- Object sources -----------------------------------------------------------

// Two sources for one type, allocated side by side so that their addresses
// are known; registered in either order, with either answer pattern.
struct SourceOrderCase {
    // Becomes the suffix of the generated test name, so each row needs its own, made of letters,
    // digits and underscores only.
    const char* name;
    int firstRegistered;           // index into the source array; the other one follows
    bool firstHasObject;           // does the first registered source answer an object?
    std::vector<std::string> asked;  // journal of the sources, in call order
    // Also identifies the object, because objects[i] is the answer of sources[i].
    int winner;                    // index of the source whose object the node gets
};

class SourceOrderTest : public ::testing::TestWithParam<SourceOrderCase> {};

TEST_P(SourceOrderTest, SourcesAreAskedInRegistrationOrderUntilOneAnswers) {
    const SourceOrderCase& c = GetParam();
    Journal journal;
    // Elements of an array lie at rising addresses, so index order is address order here. That
    // lets a case register the source at the higher address first and tell registration order from
    // pointer order.
    TestObject objects[2] = {TestObject("object0"), TestObject("object1")};
    JournalSource sources[2];
    // Can answer an object and writes to the same journal, but is registered for another type. If
    // "job" lookups consulted it, "other" would turn up in the journal and the comparison would
    // fail.
    JournalSource otherType("other", &objects[0], &journal);
    for (int i = 0; i < 2; ++i) {
        sources[i].label = "source" + std::to_string(i);
        sources[i].journal = &journal;
        sources[i].answer = &objects[i];
    }
    const int first = c.firstRegistered;
    // Flips the index: 0 gives 1 and 1 gives 0.
    const int second = 1 - first;
    // Only the source registered first is ever emptied, so the second can still supply an object.
    // For HighAddressFirst_FirstNull, first is 1: sources[1] answers null, the journal reads
    // source1, source0, and objects[0] gets the update.
    if (!c.firstHasObject) {
        sources[first].answer = nullptr;
    }
    // Declared after the journal, objects and sources, so it is destroyed before them and no
    // registration outlives what it refers to.
    DependencyManager manager;
    manager.registerObjectSource("other", otherType);
    manager.registerObjectSource("job", sources[first]);
    manager.registerObjectSource("job", sources[second]);

    // The node is not stored yet, so this notification triggers the lookup. Checking the journal
    // before the refresh pins the asking to this call.
    manager.notify(INodeListener::ModifyNode, NodeInfo("job", "a"));
    EXPECT_EQ(journal, c.asked);

    manager.refreshDependenciesAndUpdateNodes();
    // The update counts reveal which object the node holds: the winner is updated once, the other
    // one not at all.
    EXPECT_EQ(objects[c.winner].updates, 1);
    EXPECT_EQ(objects[1 - c.winner].updates, 0);
    EXPECT_EQ(journal, c.asked) << "a stored node with an object does not ask again";
}

INSTANTIATE_TEST_SUITE_P(
    Registrations, SourceOrderTest,
    ::testing::Values(
        SourceOrderCase{"LowAddressFirst_FirstNull", 0, false, {"source0", "source1"}, 1},
        SourceOrderCase{"HighAddressFirst_FirstNull", 1, false, {"source1", "source0"}, 0},
        SourceOrderCase{"LowAddressFirst_BothAnswer", 0, true, {"source0"}, 0},
        SourceOrderCase{"HighAddressFirst_BothAnswer", 1, true, {"source1"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Update listeners -------------------------------------------------------------

class ListenerOrderTest : public ::testing::TestWithParam<std::vector<int>> {};

TEST_P(ListenerOrderTest, ListenersAreCalledInAddressOrderWhateverTheRegistrationOrder) {
    Journal journal;
    // As with the sources, the array makes listener0 the one at the lower address.
    JournalListener listeners[2];
    for (int i = 0; i < 2; ++i) {
        listeners[i].label = "listener" + std::to_string(i);
        listeners[i].journal = &journal;
    }
    Host host;
    // The parameter is the registration order as a list of indices: {1, 0} registers listener1
    // first, yet the expected journal still starts with listener0.
    for (int index : GetParam()) {
        host.manager.registerUpdateListener("job", listeners[index]);
    }
    host.create("job", "a");

    host.manager.refreshDependenciesAndUpdateNodes();
    // No refresh follows, so the two "deleted" entries must come from this call itself.
    host.remove("job", "a");

    EXPECT_THAT(journal, ElementsAre("listener0 updated", "listener1 updated",
                                     "listener0 deleted", "listener1 deleted"));
}

INSTANTIATE_TEST_SUITE_P(Registrations, ListenerOrderTest,
                         ::testing::Values(std::vector<int>{0, 1}, std::vector<int>{1, 0}),
                         [](const auto& info) {
                             // Each list holds both indices, so its first element is enough to
                             // name the case.
                             return info.param.front() == 0 ? std::string("LowAddressFirst")
                                                            : std::string("HighAddressFirst");
                         });

// --- Not-found handlers -----------------------------------------------------------

struct HandlerCase {
    const char* name;
    bool firstAccepts;
    bool secondAccepts;
    // Expected result: true in the rows where the first handler refuses, since an acceptance ends
    // the asking.
    bool secondAsked;
    // Expected result: true when either handler accepts.
    bool created;
};

class HandlerOrderTest : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(HandlerOrderTest, HandlersAreAskedInRegistrationOrderUntilOneAccepts) {
    const HandlerCase& c = GetParam();
    // Both handlers are declared before the host, so they are still alive when its manager is
    // destroyed.
    TestNotFoundHandler first(c.firstAccepts);
    TestNotFoundHandler second(c.secondAccepts);
    Host host;
    host.manager.addUpdateableNotFoundErrorHandler(first);
    host.manager.addUpdateableNotFoundErrorHandler(second);

    // The host has a source for "job", but no object "ghost" was added to it, so the lookup comes
    // back empty and the decision falls to the handlers.
    const std::string error = runtimeErrorOf([&] { host.modify("job", "ghost"); });

    EXPECT_THAT(first.asked, ElementsAre("job/ghost"));
    EXPECT_EQ(second.asked.size(), c.secondAsked ? 1u : 0u);
    if (c.created) {
        // An accepted node is stored although it has no object, and no error is raised.
        EXPECT_EQ(error, "");
        EXPECT_THAT(names(host.manager.allNodes()), ElementsAre("job/ghost"));
    } else {
        // After a refusal the call throws and the store stays empty, so a failed lookup leaves no
        // half-made node behind.
        EXPECT_EQ(error, noSuchObject("job", "ghost"));
        EXPECT_THAT(host.manager.allNodes(), IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Registrations, HandlerOrderTest,
    ::testing::Values(HandlerCase{"FirstAccepts", true, false, false, true},
                      HandlerCase{"FirstAcceptsSecondWouldToo", true, true, false, true},
                      HandlerCase{"SecondDecidesYes", false, true, true, true},
                      HandlerCase{"NeitherAccepts", false, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Handlers are kept as a plain sequence without removing duplicates. The handler has to refuse,
// because an acceptance would end the asking after its first turn.
TEST(HandlerRegistration, TheSameHandlerTwiceIsAskedTwice) {
    TestNotFoundHandler refusing(false);
    Host host;
    host.manager.addUpdateableNotFoundErrorHandler(refusing);
    host.manager.addUpdateableNotFoundErrorHandler(refusing);

    EXPECT_EQ(runtimeErrorOf([&] { host.modify("job", "ghost"); }), noSuchObject("job", "ghost"));
    EXPECT_THAT(refusing.asked, ElementsAre("job/ghost", "job/ghost"));
}

// --- Change reporters ------------------------------------------------------------

TEST(ReporterRegistration, ReportersAreCalledInRegistrationOrderRepeatsIncluded) {
    Journal journal;
    FunctionReporter r1([&] { journal.push_back("r1"); });
    FunctionReporter r2([&] { journal.push_back("r2"); });
    DependencyManager manager;
    manager.registerChangeReporter(r2);
    manager.registerChangeReporter(r1);
    manager.registerChangeReporter(r2);

    // Both calls run the reporters, because the second one includes a refresh. Three registrations
    // times two refreshes give six journal entries: four for r2, which is registered twice, and
    // two for r1.
    manager.refreshDependencies();
    manager.refreshDependenciesAndUpdateNodes();

    EXPECT_THAT(journal, ElementsAre("r2", "r1", "r2", "r2", "r1", "r2"));
    EXPECT_EQ(r2.calls, 4);
    EXPECT_EQ(r1.calls, 2);
}

TEST(ReporterRegistration, ChangesReportedDuringARefreshAreUpdatedByIt) {
    Host host;
    // Puts the object into the source without telling the manager, so the node is unknown until
    // the reporter mentions it.
    TestObject& a = host.source.add("job", "a");
    // Calls back into the manager while its refresh is still running.
    FunctionReporter reporter([&] { host.modify("job", "a"); });
    host.manager.registerChangeReporter(reporter);

    host.manager.refreshDependenciesAndUpdateNodes();

    EXPECT_EQ(a.updates, 1);
    // The reporter sent a modification, but for an unknown node that is logged as a creation.
    EXPECT_THAT(host.events.events, ElementsAre("CREATE job/a"));
}

// --- Types made known to the update by type ---------------------------------------

// Host objects a case may register; they outlive the case's manager.
struct Registrable {
    TestSource source;
    RecordingListener listener;
    FunctionPruner pruner;
    FunctionReporter reporter;
    TestNotFoundHandler handler{false};
    // Lets a node exist for a type that has no source.
    TestNotFoundHandler accepting{true};
};

struct KnownTypeCase {
    const char* name;
    std::function<void(Host&, Registrable&)> prepare;  // touches type "T" only
    // Whether an update by type "T" is expected to pass without an error after prepare has run.
    bool known;
};

class KnownTypeTest : public ::testing::TestWithParam<KnownTypeCase> {};

TEST_P(KnownTypeTest, UpdateByTypeAcceptsExactlyTheTypesTheStoreKnows) {
    const KnownTypeCase& c = GetParam();
    Registrable registrable;
    Host host;  // its source is registered for "job" only
    c.prepare(host, registrable);

    const std::string error =
        runtimeErrorOf([&] { host.manager.refreshDependenciesAndUpdateNodes("T"); });

    EXPECT_EQ(error, c.known ? "" : invalidType("T"));
    // Holds for the accepted types too: being known does not depend on having nodes. Asking for an
    // unknown type gives an empty result, not an error.
    EXPECT_THAT(host.manager.nodesOfType("T"), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Registrations, KnownTypeTest,
    ::testing::Values(
        KnownTypeCase{"Nothing", [](Host&, Registrable&) {}, false},
        KnownTypeCase{"ObjectSource",
                      [](Host& h, Registrable& r) { h.manager.registerObjectSource("T", r.source); },
                      true},
        KnownTypeCase{"UpdateListener",
                      [](Host& h, Registrable& r) {
                          // A listener is enough to make the type known, even with no source for
                          // it.
                          h.manager.registerUpdateListener("T", r.listener);
                      },
                      true},
        KnownTypeCase{"PrunerOnly",
                      [](Host& h, Registrable& r) {
                          // Names the type, yet does not make it known, unlike a source or a
                          // listener.
                          h.manager.registerUnreferencedPruner("T", r.pruner);
                      },
                      false},
        KnownTypeCase{"ReporterAndHandler",
                      [](Host& h, Registrable& r) {
                          // Neither registration takes a type, so neither can introduce "T".
                          h.manager.registerChangeReporter(r.reporter);
                          h.manager.addUpdateableNotFoundErrorHandler(r.handler);
                      },
                      false},
        KnownTypeCase{"QueriesOnly",
                      [](Host& h, Registrable&) {
                          // The const reference keeps the case to read-only queries. A query that
                          // added an entry for a type it did not find would make "T" known and
                          // break this case.
                          const DependencyManager& m = h.manager;
                          (void)m.nodesOfType("T");
                          (void)m.allNodes();
                          (void)m.getInError();
                          (void)m.getBlockedByError();
                          (void)m.getSuppressed();
                          (void)m.getSuppressedByDependency();
                      },
                      false},
        KnownTypeCase{"DeleteOfAMissingNode",
                      [](Host& h, Registrable&) { h.remove("T", "missing"); },
                      true},
        // No source for T: the node is created without an object, by lookup alone.
        KnownTypeCase{"NodeCreatedThenDeleted",
                      [](Host& h, Registrable& r) {
                          // Must come before the modification: without a source for "T", the
                          // lookup would otherwise throw and no node would be created.
                          h.manager.addUpdateableNotFoundErrorHandler(r.accepting);
                          h.modify("T", "n");
                          // Leaves no node of the type behind, so the case shows that a type stays
                          // known after its last node has gone.
                          h.remove("T", "n");
                      },
                      true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KnownTypes, UpdateByTypeThrowsOnlyAfterTheRefreshCalledEveryReporter) {
    FunctionReporter first;
    FunctionReporter second;
    DependencyManager manager;
    manager.registerChangeReporter(first);
    manager.registerChangeReporter(second);

    // The type is checked after the refresh, so an exception here does not mean that nothing
    // happened: the reporters have already run. With the check first, both counts would be 0.
    EXPECT_EQ(runtimeErrorOf([&] { manager.refreshDependenciesAndUpdateNodes("unknown"); }),
              invalidType("unknown"));
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
}

// --- Event logger ------------------------------------------------------------------

TEST(EventLogger, CreateAndDeleteGoToTheLoggerSetLast) {
    Host host;  // host.events is set
    RecordingEventLogger later;
    host.create("job", "a");
    host.manager.setLogger(&later);
    host.create("job", "b");
    // job/a was created under the earlier logger, but its deletion goes to the later one: the
    // logger in place at the time of the event counts, not the one that saw the node created.
    host.remove("job", "a");

    EXPECT_THAT(host.events.events, ElementsAre("CREATE job/a"));
    EXPECT_THAT(later.events, ElementsAre("CREATE job/b", "DELETE job/a"));
}

TEST(EventLogger, NullRestoresTheSilentDefaultLogger) {
    Host host;
    // Detaches host.events, which would otherwise record the three events below.
    host.manager.setLogger(nullptr);

    host.create("job", "a");
    host.create("job", "b");
    host.remove("job", "a");
    host.manager.refreshDependenciesAndUpdateNodes();

    EXPECT_THAT(host.events.events, IsEmpty());
    // Shows that creating and deleting still took effect and only the logging fell silent.
    EXPECT_THAT(names(host.manager.allNodes()), ElementsAre("job/b"));
}

TEST(EventLogger, AManagerWithoutALoggerCreatesAndDeletesQuietly) {
    TestSource source;
    source.add("job", "a");
    // A bare manager instead of the host, because the host sets a logger of its own.
    DependencyManager manager;
    manager.registerObjectSource("job", source);

    manager.notify(INodeListener::CreateNode, NodeInfo("job", "a"));
    manager.refreshDependenciesAndUpdateNodes();
    manager.notify(INodeListener::DeleteNode, NodeInfo("job", "a"));

    EXPECT_THAT(manager.allNodes(), IsEmpty());
    // The object is still found in the source after its node was deleted. Its count is 1 because
    // the update ran before the deletion.
    EXPECT_EQ(source.find("job", "a")->updates, 1);
}

}  // namespace
