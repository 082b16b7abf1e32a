// Undoing registrations: each undo call removes one registration made with
// the same arguments and says whether there was one; it is refused from a
// callback of the manager's own operations; copies keep their own; and a
// host object may die once its registrations are gone.

#include <support/ManagerTestSupport.h>

#include <depgraph/depgraph.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace managertest;
using ::testing::ElementsAre;

// Host objects of every kind that count their calls, and one probe that
// gives each kind its occasion to be called once per registration: a
// report of a node no source has (sources and handlers are asked), a
// refresh (reporters, pruners) and the update of a new node of type "job"
// that changed (listeners).
struct World {
    struct CountingSource : IUpdateableObjectSource {
        IUpdateable* getUpdateable(const NodeInfo& node) override {
            if (node.name().rfind("missing", 0) == 0) {
                ++calls;
            }
            return nullptr;
        }
        int calls = 0;
    };
    struct CountingHandler : IUpdateableNotFoundErrorHandler {
        bool canIgnoreNoUpdateable(const NodeInfo&) const override {
            ++calls;
            return false;
        }
        mutable int calls = 0;
    };

    // Sets up `manager` with the objects that serve the probe.
    void wire(DependencyManager& manager) { manager.registerObjectSource("job", objects); }

    // Gives every registered object its occasion; `callback` runs inside
    // the update of the probe's node.
    void probe(DependencyManager& manager, const std::function<void()>& callback = {}) {
        const std::string name = "n" + std::to_string(++probes);
        TestObject& object = objects.add("job", name);
        object.onUpdate = [callback] {
            if (callback) {
                callback();
            }
            return UpdateStatus(UpdateStatus::Updated, "");
        };
        try {
            manager.notify(INodeListener::ModifyNode, NodeInfo("job", "missing" + name));
            ADD_FAILURE() << "the missing node was found";
        } catch (const depgraph::NodeNotFoundError&) {
        }
        manager.notify(INodeListener::ModifyNode, NodeInfo("job", name));
        manager.refreshDependenciesAndUpdateNodes();
    }

    TestSource objects;
    CountingSource source;
    CountingHandler handler;
    FunctionReporter reporter;
    FunctionPruner pruner;
    RecordingListener listener;
    int probes = 0;
};

// One kind of registration, as the tests use it.
struct Kind {
    const char* name;
    std::function<void(World&, DependencyManager&, const std::string& type)> add;
    std::function<bool(World&, DependencyManager&, const std::string& type)> remove;
    std::function<int(const World&)> calls;
    bool typed;    // the registration takes a type
    bool repeats;  // registered twice, it is called twice
};

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

const Kind kKinds[] = {
    {"ObjectSource",
     [](World& w, DependencyManager& m, const std::string& t) { m.registerObjectSource(t, w.source); },
     [](World& w, DependencyManager& m, const std::string& t) {
         return m.unregisterObjectSource(t, w.source);
     },
     [](const World& w) { return w.source.calls; }, true, true},
    {"UnreferencedPruner",
     [](World& w, DependencyManager& m, const std::string& t) {
         m.registerUnreferencedPruner(t, w.pruner);
     },
     [](World& w, DependencyManager& m, const std::string& t) {
         return m.unregisterUnreferencedPruner(t, w.pruner);
     },
     [](const World& w) { return w.pruner.calls; }, true, true},
    {"ChangeReporter",
     [](World& w, DependencyManager& m, const std::string&) { m.registerChangeReporter(w.reporter); },
     [](World& w, DependencyManager& m, const std::string&) {
         return m.unregisterChangeReporter(w.reporter);
     },
     [](const World& w) { return w.reporter.calls; }, false, true},
    {"NotFoundHandler",
     [](World& w, DependencyManager& m, const std::string&) {
         m.addUpdateableNotFoundErrorHandler(w.handler);
     },
     [](World& w, DependencyManager& m, const std::string&) {
         return m.removeUpdateableNotFoundErrorHandler(w.handler);
     },
     [](const World& w) { return w.handler.calls; }, false, true},
    {"UpdateListener",
     [](World& w, DependencyManager& m, const std::string& t) {
         m.registerUpdateListener(t, w.listener);
     },
     [](World& w, DependencyManager& m, const std::string& t) {
         return m.unregisterUpdateListener(t, w.listener);
     },
     [](const World& w) { return static_cast<int>(w.listener.updated.size()); }, true, false},
};

class UnregisterTest : public ::testing::TestWithParam<Kind> {
protected:
    // The calls one probe of `manager` makes of the kind's object.
    int callsOfOneProbe(DependencyManager& manager, const std::function<void()>& callback = {}) {
        const int before = kind().calls(world);
        world.probe(manager, callback);
        return kind().calls(world) - before;
    }
    const Kind& kind() const { return GetParam(); }

    World world;
    DependencyManager manager;
};

TEST_P(UnregisterTest, RemovesOneRegistrationAtATimeAndSaysWhetherThereWasOne) {
    world.wire(manager);
    EXPECT_FALSE(kind().remove(world, manager, "job")) << "nothing registered yet";
    kind().add(world, manager, "job");
    kind().add(world, manager, "job");
    EXPECT_EQ(callsOfOneProbe(manager), kind().repeats ? 2 : 1);

    EXPECT_TRUE(kind().remove(world, manager, "job"));
    EXPECT_EQ(callsOfOneProbe(manager), kind().repeats ? 1 : 0);
    EXPECT_EQ(kind().remove(world, manager, "job"), kind().repeats);
    EXPECT_EQ(callsOfOneProbe(manager), 0);
    EXPECT_FALSE(kind().remove(world, manager, "job"));

    kind().add(world, manager, "job");
    EXPECT_EQ(callsOfOneProbe(manager), 1) << "registered again after the undo";
}

TEST_P(UnregisterTest, OtherArgumentsRemoveNothing) {
    world.wire(manager);
    kind().add(world, manager, "job");
    World other;
    EXPECT_FALSE(kind().remove(other, manager, "job")) << "another object";
    if (kind().typed) {
        EXPECT_FALSE(kind().remove(world, manager, "task")) << "another type";
    }
    EXPECT_EQ(callsOfOneProbe(manager), 1);
}

TEST_P(UnregisterTest, IsRefusedFromACallbackAndChangesNothing) {
    world.wire(manager);
    kind().add(world, manager, "job");
    std::string refusal;
    const int calls = callsOfOneProbe(manager, [&] {
        try {
            kind().remove(world, manager, "job");
        } catch (const std::logic_error& e) {
            refusal = e.what();
        }
    });
    EXPECT_EQ(refusal,
              "DependencyManager: cannot undo a registration of a manager while one of its "
              "operations is running");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(callsOfOneProbe(manager), 1) << "still registered";
    EXPECT_TRUE(kind().remove(world, manager, "job"));
}

TEST_P(UnregisterTest, CopiesMadeBeforeKeepTheirOwnRegistrations) {
    world.wire(manager);
    kind().add(world, manager, "job");
    DependencyManager before(manager);
    EXPECT_TRUE(kind().remove(world, manager, "job"));
    DependencyManager after(manager);

    EXPECT_EQ(callsOfOneProbe(manager), 0);
    EXPECT_EQ(callsOfOneProbe(before), 1);
    EXPECT_EQ(callsOfOneProbe(after), 0);
    EXPECT_TRUE(kind().remove(world, before, "job"));
    EXPECT_FALSE(kind().remove(world, after, "job"));
}

INSTANTIATE_TEST_SUITE_P(Registrations, UnregisterTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// --- What an undo leaves behind ------------------------------------------------------

// Of a source registered twice around another, the later registration goes:
// the order of asking is that of the registrations that remain.
TEST(UnregisterOrder, TheLatestOfRepeatedRegistrationsGoes) {
    Journal journal;
    JournalSource x("x", nullptr, &journal);
    JournalSource y("y", nullptr, &journal);
    TestNotFoundHandler accept(true);
    DependencyManager manager;
    manager.addUpdateableNotFoundErrorHandler(accept);
    manager.registerObjectSource("job", x);
    manager.registerObjectSource("job", y);
    manager.registerObjectSource("job", x);
    EXPECT_TRUE(manager.unregisterObjectSource("job", x));
    manager.notify(INodeListener::ModifyNode, NodeInfo("job", "a"));
    EXPECT_THAT(journal, ElementsAre("x", "y"));
}

// The type stays known; a node no source is left for is not found, and the
// error says that its type has no source.
TEST(UnregisterSource, TheTypeStaysKnownAndItsLookupsSayNoSourceIsLeft) {
    TestSource source;
    source.add("job", "a");
    source.add("job", "b");
    DependencyManager manager;
    manager.registerObjectSource("job", source);
    manager.notify(INodeListener::ModifyNode, NodeInfo("job", "a"));
    manager.refreshDependenciesAndUpdateNodes();
    EXPECT_TRUE(manager.unregisterObjectSource("job", source));

    EXPECT_NO_THROW(manager.refreshDependenciesAndUpdateNodes("job"));
    EXPECT_THAT(names(manager.allNodes()), ElementsAre("job/a")) << "stored nodes stay";
    try {
        manager.notify(INodeListener::ModifyNode, NodeInfo("job", "b"));
        FAIL() << "found without a source";
    } catch (const depgraph::NodeNotFoundError& e) {
        EXPECT_FALSE(e.typeHasSource());
    }
}

// The listener's nodes stop calling it at once, for deletions too.
TEST(UnregisterListener, StoredNodesNoLongerCallIt) {
    TestSource source;
    TestObject& a = source.add("job", "a");
    RecordingListener listener;
    DependencyManager manager;
    manager.registerObjectSource("job", source);
    manager.registerUpdateListener("job", listener);
    manager.notify(INodeListener::ModifyNode, NodeInfo("job", "a"));
    EXPECT_TRUE(manager.unregisterUpdateListener("job", listener));

    manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(a.updates, 1);
    manager.notify(INodeListener::DeleteNode, NodeInfo("job", "a"));
    EXPECT_TRUE(listener.updated.empty());
    EXPECT_TRUE(listener.deleted.empty());
}

// The case the undo calls are for: every host object goes before the
// manager, which works on without them (the sanitizers see any call).
TEST(UnregisterLifetime, ObjectsMayDieOnceUnregistered) {
    TestSource source;
    source.add("job", "a");
    DependencyManager manager;
    manager.registerObjectSource("job", source);
    {
        auto other = std::make_unique<TestSource>();
        auto reporter = std::make_unique<FunctionReporter>();
        auto pruner = std::make_unique<FunctionPruner>();
        auto handler = std::make_unique<TestNotFoundHandler>(true);
        auto listener = std::make_unique<RecordingListener>();
        manager.registerObjectSource("job", *other);
        manager.registerChangeReporter(*reporter);
        manager.registerUnreferencedPruner("job", *pruner);
        manager.addUpdateableNotFoundErrorHandler(*handler);
        manager.registerUpdateListener("job", *listener);
        manager.notify(INodeListener::ModifyNode, NodeInfo("job", "a"));
        manager.refreshDependenciesAndUpdateNodes();
        EXPECT_EQ(listener->updated.size(), 1u);

        EXPECT_TRUE(manager.unregisterObjectSource("job", *other));
        EXPECT_TRUE(manager.unregisterChangeReporter(*reporter));
        EXPECT_TRUE(manager.unregisterUnreferencedPruner("job", *pruner));
        EXPECT_TRUE(manager.removeUpdateableNotFoundErrorHandler(*handler));
        EXPECT_TRUE(manager.unregisterUpdateListener("job", *listener));
    }
    manager.notify(INodeListener::ModifyNode, NodeInfo("job", "a"));
    manager.refreshDependenciesAndUpdateNodes();
    EXPECT_THROW(manager.notify(INodeListener::ModifyNode, NodeInfo("job", "b")),
                 depgraph::NodeNotFoundError);
    manager.notify(INodeListener::DeleteNode, NodeInfo("job", "a"));
    EXPECT_TRUE(manager.allNodes().empty());
}

}  // namespace
