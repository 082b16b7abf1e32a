// With update threads: what a call into the manager from an update() on one
// of them does (it throws), what a throw from an update() or a listener
// does to the pass (the very object reaches the caller, nothing starts after
// it, what runs finishes and is recorded, the manager goes on), and the
// setting itself (copies keep it, a moved-from manager has 1, 0 means 1, a
// callback cannot change it).
#include <support/TestHost.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using testhost::RecordingListener;
using testhost::TestObject;
using testhost::TestSource;

const std::string kType = "p";

// Constructed in place by the throw expression: `this` is the exception
// object the caller must get.
struct Marked : std::runtime_error {
    explicit Marked(const Marked** at) : std::runtime_error("marked") { *at = this; }
};

void spin(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
    }
}

class ParallelCallsTest : public ::testing::Test {
protected:
    ParallelCallsTest() {
        manager.registerObjectSource(kType, source);
        manager.setUpdateThreads(3);
    }

    TestObject& add(const std::string& name, std::vector<std::string> parents = {}) {
        std::vector<NodeInfo> infos;
        for (const std::string& parent : parents) {
            infos.emplace_back(kType, parent);
        }
        TestObject& object = source.add(kType, name, infos);
        manager.notify(INodeListener::CreateNode, NodeInfo(kType, name));
        return object;
    }
    std::vector<std::string> pending() const {
        std::vector<std::string> out;
        for (const NodeInfo& node : manager.getPending()) {
            out.push_back(node.name());
        }
        return out;
    }

    TestSource source;
    DependencyManager manager;
};

TEST_F(ParallelCallsTest, ACallFromAnUpdateOnAnUpdateThreadThrowsLogicError) {
    TestObject& caller = add("a");
    std::string what;
    caller.onUpdate = [&] {
        try {
            manager.getPending();
        } catch (const std::logic_error& error) {
            what = error.what();
        }
        return UpdateStatus(UpdateStatus::Updated, "");
    };
    manager.refreshDependenciesAndUpdateNodes();
    EXPECT_NE(what.find("update threads"), std::string::npos) << what;
    EXPECT_TRUE(pending().empty());
    // The manager goes on.
    manager.notify(INodeListener::ModifyNode, NodeInfo(kType, "a"));
    manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(caller.updates, 2);
}

TEST_F(ParallelCallsTest, TheFirstExceptionReachesTheCallerAndNothingStartsAfterIt) {
    // a throws once b has started; b runs on for a while, and c waits for b.
    TestObject& a = add("a");
    TestObject& b = add("b");
    TestObject& c = add("c", {"b"});
    const Marked* thrown = nullptr;
    std::atomic<bool> bStarted{false};
    a.onUpdate = [&]() -> UpdateStatus {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!bStarted && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
        throw Marked(&thrown);
    };
    b.onUpdate = [&] {
        bStarted = true;
        spin(std::chrono::milliseconds(50));
        return UpdateStatus(UpdateStatus::Updated, "");
    };
    const Marked* caught = nullptr;
    try {
        manager.refreshDependenciesAndUpdateNodes();
    } catch (const Marked& error) {
        caught = &error;
    }
    ASSERT_NE(caught, nullptr);
    EXPECT_EQ(caught, thrown);
    // b finished and is recorded; c never started; a stays pending.
    EXPECT_EQ(b.updates, 1);
    EXPECT_EQ(c.updates, 0);
    EXPECT_EQ(pending(), (std::vector<std::string>{"a", "c"}));
    const std::optional<UpdateStatus> status = manager.getLastUpdateStatus(NodeInfo(kType, "b"));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->result, UpdateStatus::Updated);

    // Usable at once: a answers now, and the pass goes on to c.
    a.onUpdate = nullptr;
    manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(a.updates, 2);
    EXPECT_EQ(b.updates, 1);
    EXPECT_EQ(c.updates, 1);
    EXPECT_TRUE(pending().empty());
}

TEST_F(ParallelCallsTest, AListenerThatThrowsEndsThePassTheSameWay) {
    TestObject& a = add("a");
    TestObject& b = add("b", {"a"});
    RecordingListener listener;
    const Marked* thrown = nullptr;
    bool once = true;
    listener.onUpdated = [&](IUpdateable* object) -> UpdateStatus {
        if (object == &a && once) {
            once = false;
            throw Marked(&thrown);
        }
        return UpdateStatus();
    };
    manager.registerUpdateListener(kType, listener);
    const Marked* caught = nullptr;
    try {
        manager.refreshDependenciesAndUpdateNodes();
    } catch (const Marked& error) {
        caught = &error;
    }
    EXPECT_EQ(caught, thrown);
    EXPECT_EQ(a.updates, 1);
    EXPECT_EQ(b.updates, 0);
    manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(b.updates, 1);
    EXPECT_TRUE(pending().empty());
}

TEST_F(ParallelCallsTest, ListenersRunOnTheCallingThreadAndMayQuery) {
    add("a");
    add("b", {"a"});
    RecordingListener listener;
    std::vector<std::thread::id> threads;
    std::vector<std::size_t> seenPending;
    listener.onUpdated = [&](IUpdateable*) {
        threads.push_back(std::this_thread::get_id());
        seenPending.push_back(manager.getPending().size());
        return UpdateStatus();
    };
    manager.registerUpdateListener(kType, listener);
    manager.refreshDependenciesAndUpdateNodes();
    ASSERT_EQ(threads.size(), 2u);
    for (const std::thread::id id : threads) {
        EXPECT_EQ(id, std::this_thread::get_id());
    }
    // As in the serial pass, a node is pending until its listeners return:
    // a and b from a's listener, b from b's.
    EXPECT_EQ(seenPending, (std::vector<std::size_t>{2, 1}));
}

TEST_F(ParallelCallsTest, TheSettingIsCopiedNotMovedAndNotChangedFromACallback) {
    EXPECT_EQ(manager.updateThreads(), 3u);
    DependencyManager copy(manager);
    EXPECT_EQ(copy.updateThreads(), 3u);
    DependencyManager moved(std::move(copy));
    EXPECT_EQ(moved.updateThreads(), 3u);
    EXPECT_EQ(copy.updateThreads(), 1u);  // NOLINT(bugprone-use-after-move): as documented
    moved.setUpdateThreads(0);
    EXPECT_EQ(moved.updateThreads(), 1u);

    TestObject& a = add("a");
    RecordingListener listener;
    std::string what;
    listener.onUpdated = [&](IUpdateable*) {
        try {
            manager.setUpdateThreads(5);
        } catch (const std::logic_error& error) {
            what = error.what();
        }
        return UpdateStatus();
    };
    manager.registerUpdateListener(kType, listener);
    manager.refreshDependenciesAndUpdateNodes();
    EXPECT_EQ(a.updates, 1);
    EXPECT_FALSE(what.empty());
    EXPECT_EQ(manager.updateThreads(), 3u);
    manager.setUpdateThreads(2);
    EXPECT_EQ(manager.updateThreads(), 2u);
}

// A listener on the calling thread suppresses or removes a node whose update
// has not started: the pass treats it as the serial pass does (a suppressed
// node is not updated and holds its child back).
TEST(ParallelCallsFromListenersTest, SuppressOrRemoveANodeBeforeItsTurnAsTheSerialPassDoes) {
    for (const char* action : {"suppress", "delete"}) {
        std::vector<std::string> outcomes;
        for (const unsigned threads : {1u, 3u}) {
            TestSource source;
            DependencyManager manager;
            manager.registerObjectSource(kType, source);
            manager.setUpdateThreads(threads);
            TestObject& a = source.add(kType, "a", {});
            TestObject& b = source.add(kType, "b", {NodeInfo(kType, "a")});
            TestObject& c = source.add(kType, "c", {NodeInfo(kType, "b")});
            for (const char* name : {"a", "b", "c"}) {
                manager.notify(INodeListener::CreateNode, NodeInfo(kType, name));
            }
            RecordingListener listener;
            listener.onUpdated = [&](IUpdateable* object) {
                if (object == &a) {
                    if (std::string(action) == "suppress") {
                        manager.suppress(NodeInfo(kType, "b"));
                    } else {
                        manager.notify(INodeListener::DeleteNode, NodeInfo(kType, "b"));
                    }
                }
                return UpdateStatus();
            };
            manager.registerUpdateListener(kType, listener);
            manager.refreshDependenciesAndUpdateNodes();
            if (std::string(action) == "suppress") {
                EXPECT_EQ(b.updates, 0) << threads << " threads";
            }
            std::string outcome = "a " + std::to_string(a.updates) + ", b " +
                                  std::to_string(b.updates) + ", c " +
                                  std::to_string(c.updates) + "; pending:";
            for (const NodeInfo& node : manager.getPending()) {
                outcome += " " + node.name();
            }
            outcome += "; held back:";
            for (const NodeInfo& node : manager.getSuppressedByDependency()) {
                outcome += " " + node.name();
            }
            outcomes.push_back(outcome);
        }
        EXPECT_EQ(outcomes[1], outcomes[0]) << action;
    }
}

}  // namespace
