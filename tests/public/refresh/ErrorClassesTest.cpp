// The exceptions of <depgraph/Errors.h> as a host meets them: which node a
// failed lookup was for and who named it, the unknown type, and the cycle a
// refresh met (in order, with the listing it prints), in both refresh modes.

#include <support/RefreshTestSupport.h>

#include <depgraph/depgraph.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using refresh_test::Host;
using refresh_test::infos;
using refresh_test::names;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Runs `call` and returns the exception of type E it throws; fails the test
// when it throws nothing.
template <typename E, typename Call>
std::optional<E> errorOf(Call&& call) {
    try {
        call();
    } catch (const E& error) {
        return error;
    }
    ADD_FAILURE() << "nothing thrown";
    return std::nullopt;
}

std::string text(const NodeInfo& node) { return node.type() + "/" + node.name(); }

// --- A node that no source has -----------------------------------------------------

// Asked for obj/main.o, reports obj/gone, which no source has; has nothing.
struct ReportingSource : IUpdateableObjectSource {
    explicit ReportingSource(DependencyManager& manager) : manager(manager) {}
    IUpdateable* getUpdateable(const NodeInfo& node) override {
        if (node.name() == "main.o") {
            manager.notify(INodeListener::ModifyNode, NodeInfo("obj", "gone"));
        }
        return nullptr;
    }
    DependencyManager& manager;
};

struct NotFoundCase {
    const char* name;
    // Sets up the host (its source serves "obj") and makes the failing call.
    std::function<void(Host&)> run;
    std::string node;                 // type/name of the node looked up
    std::optional<std::string> child;  // the child that named it
    bool typeHasSource;
};

void PrintTo(const NotFoundCase& c, std::ostream* out) { *out << c.name; }

class NodeNotFoundTest : public ::testing::TestWithParam<std::tuple<NotFoundCase, bool>> {};

TEST_P(NodeNotFoundTest, SaysWhichNodeWhoNamedItAndWhetherItsTypeHasASource) {
    // Named one by one: clang before 16 does not let a lambda capture a
    // structured binding.
    const NotFoundCase& c = std::get<0>(GetParam());
    const bool incremental = std::get<1>(GetParam());
    Host host({"obj"});
    host.manager.setIncrementalRefresh(incremental);
    const auto error = errorOf<depgraph::NodeNotFoundError>([&] { c.run(host); });
    ASSERT_TRUE(error);
    const NodeInfo& node = error->node();
    EXPECT_EQ(error->what(), "No such updateable object " + node.name() + " of type " + node.type());
    EXPECT_EQ(text(node), c.node);
    ASSERT_EQ(error->requestedBy().has_value(), c.child.has_value());
    if (c.child) {
        EXPECT_EQ(text(*error->requestedBy()), *c.child);
    }
    EXPECT_EQ(error->typeHasSource(), c.typeHasSource);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, NodeNotFoundTest,
    ::testing::Combine(
        ::testing::Values(
            // The make-like mistakes: a parent of a mistyped type, a parent
            // the source does not have, a type nobody registered.
            NotFoundCase{"MistypedParentType",
                         [](Host& host) {
                             host.add("obj", "app", {NodeInfo("objekt", "main.o")});
                             host.modify("obj", "app");
                             host.manager.refreshDependencies();
                         },
                         "objekt/main.o", "obj/app", false},
            NotFoundCase{"MissingParent",
                         [](Host& host) {
                             host.add("obj", "app", infos("obj", {"util.o", "main.o"}));
                             host.add("obj", "util.o");
                             host.modify("obj", "app");
                             host.manager.refreshDependencies();
                         },
                         "obj/main.o", "obj/app", true},
            // Far up: the child is the one whose list named the node.
            NotFoundCase{"MissingGrandparent",
                         [](Host& host) {
                             host.add("obj", "app", infos("obj", {"lib"}));
                             host.add("obj", "lib", infos("obj", {"main.o"}));
                             host.modify("obj", "app");
                             host.manager.refreshDependencies();
                         },
                         "obj/main.o", "obj/lib", true},
            // A parent list changed after the first refresh: found again
            // by the next one.
            NotFoundCase{"ParentNamedByAChangedList",
                         [](Host& host) {
                             host.add("obj", "app", infos("obj", {"main.o"}));
                             host.add("obj", "main.o");
                             host.modify("obj", "app");
                             host.manager.refreshDependencies();
                             host.source.erase("obj", "main.o");
                             host.object("obj", "app").parents = infos("obj", {"util.o"});
                             host.modify("obj", "app");
                             host.manager.refreshDependenciesAndUpdateNodes();
                         },
                         "obj/util.o", "obj/app", true},
            NotFoundCase{"ReportOfATypeWithoutSource",
                         [](Host& host) { host.modify("target", "all"); },
                         "target/all", std::nullopt, false},
            NotFoundCase{"ReportOfAMissingObject",
                         [](Host& host) {
                             host.manager.notify(INodeListener::CreateNode, NodeInfo("obj", "x"));
                         },
                         "obj/x", std::nullopt, true},
            NotFoundCase{"UpdateOfANamedNode",
                         [](Host& host) {
                             host.manager.refreshDependenciesAndUpdateNodes(
                                 std::vector<NodeInfo>{NodeInfo("obj", "x")});
                         },
                         "obj/x", std::nullopt, true},
            // The source, asked for a parent, reports another node that
            // cannot be found: that lookup was the source's, not a
            // parent's, so no child is named.
            NotFoundCase{"ReportFromASourceAskedForAParent",
                         [](Host& host) {
                             host.add("obj", "app", infos("obj", {"main.o"}));
                             host.modify("obj", "app");
                             ReportingSource reporting(host.manager);
                             host.manager.registerObjectSource("obj", reporting);
                             host.manager.refreshDependencies();
                         },
                         "obj/gone", std::nullopt, true}),
        ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "_Incremental" : "_Full");
    });

TEST(UnknownTypeErrorTest, NamesTheTypeAfterTheRefresh) {
    Host host({"obj"});
    const auto error = errorOf<depgraph::UnknownTypeError>(
        [&] { host.manager.refreshDependenciesAndUpdateNodes("objekt"); });
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->what(), "Invalid dependency node type: objekt");
    EXPECT_EQ(error->type(), "objekt");
    const std::runtime_error& plain = *error;
    EXPECT_STREQ(plain.what(), "Invalid dependency node type: objekt");
}

// --- Cycles --------------------------------------------------------------------------

// The lines of a cycle message between its header and the manager's
// "Cyclic error found ..." part.
std::vector<std::string> listingOf(const std::string& message) {
    std::istringstream in(message);
    std::vector<std::string> lines;
    std::string line;
    std::getline(in, line);  // Dag has cycles
    std::getline(in, line);  // The following nodes ...
    while (std::getline(in, line) && line.rfind("Cyclic error", 0) != 0) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> texts(const std::vector<NodeInfo>& nodes) {
    std::vector<std::string> out;
    for (const NodeInfo& node : nodes) {
        out.push_back(text(node));
    }
    return out;
}

// Checks what every cycle error of a refresh must be: the cycle is one of
// the host's parent lists (each names the next, the last the first, no node
// twice), lies within the listing, and the listing is what the message
// prints; every listed node leads into the cycle through listed nodes.
void expectConsistent(const depgraph::CycleError& error,
                      const std::map<std::string, std::vector<std::string>>& parentsOf) {
    const std::vector<std::string> cycle = texts(error.cycle());
    const std::vector<std::string> listed = texts(error.listed());
    EXPECT_EQ(listed, listingOf(error.what()));
    ASSERT_FALSE(cycle.empty());
    EXPECT_EQ(std::set<std::string>(cycle.begin(), cycle.end()).size(), cycle.size());
    const auto names = [&](const std::string& child, const std::string& parent) {
        const auto found = parentsOf.find(child);
        return found != parentsOf.end() &&
               std::count(found->second.begin(), found->second.end(), parent) != 0;
    };
    for (std::size_t i = 0; i < cycle.size(); ++i) {
        EXPECT_TRUE(names(cycle[i], cycle[(i + 1) % cycle.size()]))
            << cycle[i] << " does not name " << cycle[(i + 1) % cycle.size()];
        EXPECT_NE(std::find(listed.begin(), listed.end(), cycle[i]), listed.end());
    }
    // Walking back from the cycle over listed nodes reaches every listed one.
    std::set<std::string> leadsIn(cycle.begin(), cycle.end());
    for (bool grew = true; grew;) {
        grew = false;
        for (const std::string& node : listed) {
            if (leadsIn.count(node) != 0) {
                continue;
            }
            for (const std::string& reached : std::set<std::string>(leadsIn)) {
                if (names(node, reached)) {
                    grew = leadsIn.insert(node).second || grew;
                    break;
                }
            }
        }
    }
    EXPECT_EQ(leadsIn.size(), listed.size()) << "a listed node on no path into the cycle";
}

struct CycleCase {
    const char* name;
    std::vector<std::pair<const char*, std::vector<const char*>>> objects;  // type t
    std::vector<const char*> reported;
    std::vector<std::string> listed;
    std::vector<std::string> cycle;
};

void PrintTo(const CycleCase& c, std::ostream* out) { *out << c.name; }

class CycleErrorTest : public ::testing::TestWithParam<std::tuple<CycleCase, bool>> {};

// A fresh manager in either mode: the first refresh numbers the vertices in
// the walk's order in both, so the listing and the cycle are the same.
TEST_P(CycleErrorTest, CarriesTheCycleInOrderAndTheListedNodes) {
    const auto& [c, incremental] = GetParam();
    Host host;
    host.manager.setIncrementalRefresh(incremental);
    std::map<std::string, std::vector<std::string>> parentsOf;
    for (const auto& [name, parents] : c.objects) {
        std::vector<NodeInfo> list;
        for (const char* parent : parents) {
            list.emplace_back("t", parent);
            parentsOf[std::string("t/") + name].push_back(std::string("t/") + parent);
        }
        host.add("t", name, list);
    }
    for (const char* name : c.reported) {
        host.modify("t", name);
    }
    const auto error =
        errorOf<depgraph::CycleError>([&] { host.manager.refreshDependenciesAndUpdateNodes(); });
    ASSERT_TRUE(error);
    EXPECT_THAT(texts(error->listed()), ElementsAreArray(c.listed));
    EXPECT_THAT(texts(error->cycle()), ElementsAreArray(c.cycle));
    expectConsistent(*error, parentsOf);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, CycleErrorTest,
    ::testing::Combine(
        ::testing::Values(
            CycleCase{"SelfLoop", {{"x", {"x"}}}, {"x"}, {"t/x"}, {"t/x"}},
            // b names a (finished first) and itself: a is on no path.
            CycleCase{"SelfLoopBehindAFinishedParent",
                      {{"a", {}}, {"b", {"a", "b"}}},
                      {"b"},
                      {"t/b"},
                      {"t/b"}},
            CycleCase{"LeadIn",
                      {{"z", {"a"}}, {"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}},
                      {"z"},
                      {"t/z", "t/a", "t/b", "t/c"},
                      {"t/a", "t/b", "t/c"}},
            // Two cycles through x; the search enters the one through y.
            CycleCase{"TwoCyclesSharingANode",
                      {{"x", {"y", "z"}}, {"y", {"x"}}, {"z", {"x"}}},
                      {"x"},
                      {"t/x", "t/y"},
                      {"t/x", "t/y"}},
            // a -> b -> c -> a and b -> c -> b: c names b first, so a is
            // the lead-in of the short one.
            CycleCase{"TwoCyclesSharingTwoNodes",
                      {{"a", {"b"}}, {"b", {"c"}}, {"c", {"b", "a"}}},
                      {"a"},
                      {"t/a", "t/b", "t/c"},
                      {"t/b", "t/c"}}),
        ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "_Incremental" : "_Full");
    });

// The incremental refresh's search meets a cycle through what changed. Its
// listing is the search path over the graph in the order nodes first
// entered it, and may hold another lead-in than a full refresh's; but every
// listed node lies on a path into the cycle, and a node whose search has
// finished is never listed.
struct ChangeCase {
    const char* name;
    std::vector<std::pair<const char*, std::vector<const char*>>> before;  // refreshed fine
    std::vector<const char*> reportedBefore;  // the others are created as parents
    std::vector<std::pair<const char*, std::vector<const char*>>> change;  // then reported
    std::vector<std::string> fullListed;
    std::vector<std::string> incrementalListed;
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class CycleAfterAChangeTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(CycleAfterAChangeTest, ListsOnlyTheSearchPathThatMetTheCycle) {
    const ChangeCase& c = GetParam();
    for (const bool incremental : {false, true}) {
        SCOPED_TRACE(incremental ? "incremental" : "full");
        Host host;
        host.manager.setIncrementalRefresh(incremental);
        std::map<std::string, std::vector<std::string>> parentsOf;
        host.manager.refreshDependencies();  // the incremental state is exact from here
        const auto set = [&](const char* name, const std::vector<const char*>& parents,
                             bool report) {
            std::vector<NodeInfo> list;
            auto& recorded = parentsOf[std::string("t/") + name];
            recorded.clear();
            for (const char* parent : parents) {
                list.emplace_back("t", parent);
                recorded.push_back(std::string("t/") + parent);
            }
            host.add("t", name, list);
            if (report) {
                host.modify("t", name);
            }
        };
        for (const auto& entry : c.before) {
            const char* const name = entry.first;  // a lambda below takes it
            const auto& parents = entry.second;
            set(name, parents,
                std::find_if(c.reportedBefore.begin(), c.reportedBefore.end(), [&](const char* r) {
                    return std::string(r) == name;
                }) != c.reportedBefore.end());
        }
        host.manager.refreshDependenciesAndUpdateNodes();
        for (const auto& [name, parents] : c.change) {
            set(name, parents, true);
        }
        const auto error = errorOf<depgraph::CycleError>(
            [&] { host.manager.refreshDependenciesAndUpdateNodes(); });
        ASSERT_TRUE(error);
        EXPECT_THAT(texts(error->listed()),
                    ElementsAreArray(incremental ? c.incrementalListed : c.fullListed));
        expectConsistent(*error, parentsOf);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, CycleAfterAChangeTest,
    ::testing::Values(
        // b names a and itself, a names nothing, only b is reported.
        ChangeCase{"SelfLoopBesideAParentThatLeadsNowhere",
                   {{"a", {}}, {"b", {"a"}}},
                   {"b"},
                   {{"b", {"a", "b"}}},
                   {"t/b"},
                   {"t/b"}},
        // The same lists reached by changes: a named b and stops naming
        // it, b comes to name a and itself; both are reported. a's search
        // finds nothing, so only b is listed, in both modes.
        ChangeCase{"SelfLoopBesideAParentThatStoppedNamingIt",
                   {{"a", {"b"}}, {"b", {}}},
                   {"a"},
                   {{"a", {}}, {"b", {"a", "b"}}},
                   {"t/b"},
                   {"t/b"}},
        // c and b entered the graph before a: the incremental search path
        // over them leads into the self-loop on a; the full walk starts at a.
        ChangeCase{"LeadInOfTheOrderNodesEnteredTheGraph",
                   {{"c", {"b"}}, {"b", {"a"}}, {"a", {}}},
                   {"c"},
                   {{"a", {"a", "b"}}},
                   {"t/a"},
                   {"t/c", "t/b", "t/a"}},
        ChangeCase{"ChangeClosingALongCycle",
                   {{"a", {"b"}}, {"b", {"c"}}, {"c", {}}},
                   {"a"},
                   {{"c", {"a"}}},
                   {"t/a", "t/b", "t/c"},
                   {"t/a", "t/b", "t/c"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
