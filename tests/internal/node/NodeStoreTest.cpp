// The node store seen from inside: a copy finds its own entries by type id
// and by type name, each type name finds its own entry however the names
// are asked in turn, storedHere() holds for the node stored under its name
// only (not for the node it replaced, nor for a freed slot), a copy holds
// and names what it copied, and a replaced node stays named until nothing
// holds it.

#include <depgraph/internal/store/NodeStore.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using depgraph::kNoNode;
using depgraph::NodeGraph;
using depgraph::NodeId;
using depgraph::NodeStore;
using depgraph::TypeNodes;

class NodeStoreTest : public ::testing::Test {
protected:
    NodeId create(const std::string& type, const std::string& name) {
        return graph.pool.create(store.typeNodes(type).type(), name, nullptr, true, nullptr);
    }
    // A node stored and held as a lookup stores it.
    NodeId add(const std::string& type, const std::string& name) {
        const NodeId id = create(type, name);
        store.typeNodes(type).insert(id);
        graph.hold(id);
        return id;
    }
    // Stores a new node under `replaced`'s name and keeps naming `replaced`.
    NodeId replace(NodeId replaced) {
        const std::string type = graph.typeName(graph[replaced].type());
        const NodeId successor = create(type, graph[replaced].name());
        store.reserveReplaced();
        EXPECT_EQ(store.typeNodes(type).replace(successor), replaced);
        store.keepNamed(replaced);
        graph.hold(successor);
        return successor;
    }

    NodeGraph graph;
    NodeStore store{graph};
};

TEST_F(NodeStoreTest, ACopyFindsItsOwnEntriesByTypeId) {
    add("job", "a");
    add("task", "b");

    NodeStore copy(store);

    for (const char* type : {"job", "task"}) {
        const std::uint32_t id = store.find(type)->second.type();
        EXPECT_EQ(copy.typeNodes(id), &copy.find(type)->second) << type;
        EXPECT_NE(copy.typeNodes(id), store.typeNodes(id)) << type;
    }
    const NodeId c = create("job", "c");
    copy.typeNodes(store.find("job")->second.type())->insert(c);
    EXPECT_TRUE(copy.storedHere(c));
    EXPECT_FALSE(store.storedHere(c)) << "the original's entry is untouched";
}

TEST_F(NodeStoreTest, ACopyFindsItsOwnEntriesByTypeName) {
    add("job", "a");
    add("task", "b");
    // Asked of the original just before the copy is made: the copy must
    // still answer with an entry of its own.
    store.typeNodes("job");
    auto copy = std::make_unique<NodeStore>(store);
    TypeNodes* const copied = &copy->find("job")->second;

    EXPECT_EQ(&copy->typeNodes("job"), copied);
    store.typeNodes("task");
    EXPECT_EQ(&copy->typeNodes("job"), copied);

    // Nor the other way round, once the copy is gone.
    copy.reset();
    EXPECT_EQ(&store.typeNodes("job"), &store.find("job")->second);
}

TEST_F(NodeStoreTest, TypeNamesAskedInTurnFindEachItsOwnEntry) {
    // Names of one length and a common start, asked alternately and anew.
    const char* const asked[] = {"job", "jog", "job", "jobs", "jog", "jo", "job"};
    for (const char* type : asked) {
        TypeNodes& names = store.typeNodes(type);
        EXPECT_EQ(graph.typeName(names.type()), type);
        EXPECT_EQ(&names, &store.find(type)->second) << type;
    }
}

TEST_F(NodeStoreTest, OnlyTheNodeStoredUnderItsNameIsStoredHere) {
    const NodeId a = add("job", "a");
    EXPECT_TRUE(store.storedHere(a));

    const NodeId successor = replace(a);
    EXPECT_TRUE(store.storedHere(successor));
    EXPECT_FALSE(store.storedHere(a));
    EXPECT_TRUE(store.names(graph[a])) << "replaced, still named";
    EXPECT_EQ(store.findStoredNode("job", "a"), &graph[successor]);

    const NodeId gone = create("job", "gone");
    graph.pool.destroy(gone);
    EXPECT_FALSE(store.storedHere(gone)) << "a free slot";
}

TEST_F(NodeStoreTest, ACopyHoldsWhatItStoresAndNamesWhatItReplaced) {
    const NodeId a = add("job", "a");
    const NodeId successor = replace(a);
    const auto counts = [&](NodeId id) {
        return std::to_string(graph[id].holds) + "/" + std::to_string(graph[id].names);
    };
    EXPECT_EQ(counts(a), "1/1");
    EXPECT_EQ(counts(successor), "1/0");
    {
        NodeStore copy(store);
        EXPECT_EQ(counts(successor), "1/0") << "copying alone holds nothing";
        copy.holdAll();
        EXPECT_EQ(counts(a), "1/2");
        EXPECT_EQ(counts(successor), "2/0");
        copy.releaseAll();
    }
    EXPECT_EQ(counts(a), "1/1");
    EXPECT_EQ(counts(successor), "1/0");
}

TEST_F(NodeStoreTest, AReplacedNodeIsForgottenOnceNothingHoldsIt) {
    const NodeId a = add("job", "a");
    replace(a);

    store.forgetUnheld();
    EXPECT_TRUE(store.names(graph[a])) << "still held";

    graph.name(a);     // another manager's name keeps the record readable
    graph.release(a);  // the store's hold goes, as at the end of an operation
    store.forgetUnheld();
    EXPECT_FALSE(store.names(graph[a]));
    EXPECT_EQ(graph[a].names, 1u);
    EXPECT_NE(graph.pool.idOf(&graph[a]), kNoNode);
    graph.unname(a);
}

}  // namespace
