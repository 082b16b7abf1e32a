// A walk over one type's names while its visits add and remove names: it
// visits what a walk over an ordered set would (each name after the walk's
// place in its turn, none before it, no removed one), whether a few names or
// most of the type come in during one visit, and also where another walk
// sorts the names meanwhile.
#include <depgraph/internal/store/TypeNodes.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using depgraph::kNoNode;
using depgraph::NodeId;
using depgraph::NodePool;
using depgraph::StoreWalk;
using depgraph::TypeNodes;

// A type's store with the names it holds beside it as an ordered set.
struct Store {
    NodePool pool;
    TypeNodes names{pool, 0};
    std::set<std::string> reference;

    void add(const std::string& name) {
        if (names.find(name) != kNoNode) {
            return;
        }
        names.insert(pool.create(0, name, nullptr, true, nullptr));
        reference.insert(name);
    }
    void remove(const std::string& name) {
        names.erase(name);
        reference.erase(name);
    }
};

// What one visit does to the store; `step` counts the visits from 0.
using Visit = std::function<void(Store&, const std::string& visited, std::size_t step)>;

// Walks the store, applying `visit` at each name, and checks every step
// against the ordered set: the next name is the set's first after the last
// one visited.
void expectOrderedSetWalk(Store& store, const Visit& visit) {
    StoreWalk walk(store.names);
    std::string last;
    bool started = false;
    std::size_t step = 0;
    for (NodeId id = walk.next(); id != kNoNode; id = walk.next(), ++step) {
        const std::string name = store.pool[id].name();
        const auto expected =
            started ? store.reference.upper_bound(last) : store.reference.begin();
        ASSERT_NE(expected, store.reference.end()) << "visited " << name << " past the end";
        ASSERT_EQ(name, *expected) << "at step " << step;
        last = name;
        started = true;
        visit(store, name, step);
    }
    EXPECT_EQ(started ? store.reference.upper_bound(last) : store.reference.begin(),
              store.reference.end())
        << "the walk ended early";
}

std::string numbered(const char* prefix, std::size_t i) { return prefix + std::to_string(i); }

struct WalkCase {
    const char* name;
    std::size_t stored;  // names m0, m1, ... before the walk
    Visit visit;
};

void PrintTo(const WalkCase& walkCase, std::ostream* out) { *out << walkCase.name; }

class StoreWalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(StoreWalkTest, VisitsWhatAnOrderedSetWalkWould) {
    Store store;
    for (std::size_t i = 0; i < GetParam().stored; ++i) {
        store.add(numbered("m", i));
    }
    expectOrderedSetWalk(store, GetParam().visit);
}

const WalkCase kCases[] = {
    {"AFewNamesOnBothSides", 40,
     [](Store& store, const std::string&, std::size_t step) {
         if (step == 3) {
             store.add("a");    // before the place
             store.add("m5x");  // after it
             store.add("z");
             store.remove("m7");
         }
     }},
    {"MostOfTheTypeFromTheFirstVisit", 1,
     [](Store& store, const std::string&, std::size_t step) {
         if (step == 0) {
             for (std::size_t i = 0; i < 5000; ++i) {
                 store.add(numbered(i % 2 == 0 ? "a" : "z", i));
             }
         }
     }},
    {"ManyNamesThenRemovalsAheadAndAtThePlace", 100,
     [](Store& store, const std::string& visited, std::size_t step) {
         if (step == 10) {
             for (std::size_t i = 0; i < 300; ++i) {
                 store.add(numbered("m5", i));
             }
             store.remove("m50");
             store.remove("m9");
             store.remove(visited);
         }
     }},
    {"NamesAddedAtEveryVisit", 10,
     [](Store& store, const std::string& visited, std::size_t step) {
         if (step < 2000) {
             store.add(visited + "a");
             store.add(numbered("b", step));
         }
     }},
    {"BatchesAlternatingWithRemovals", 200,
     [](Store& store, const std::string& visited, std::size_t step) {
         if (step % 50 == 0 && step < 400) {
             for (std::size_t i = 0; i < 100; ++i) {
                 store.add(visited + numbered("_", i));
             }
         }
         if (step % 7 == 0) {
             const auto next = store.reference.upper_bound(visited);
             if (next != store.reference.end()) {
                 store.remove(std::string(*next));
             }
         }
     }},
    {"AnotherWalkSortsMeanwhile", 50,
     [](Store& store, const std::string&, std::size_t step) {
         if (step == 5) {
             for (std::size_t i = 0; i < 200; ++i) {
                 store.add(numbered("m3", i));
             }
             store.add("a");
             StoreWalk other(store.names);
             other.next();
         }
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, StoreWalkTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
