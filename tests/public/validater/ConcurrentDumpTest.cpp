// Graph dump records stay whole when several managers append to one dump
// file at the same time: each record reaches the file in one piece, so the
// file is a sequence of complete records, each exactly as its manager wrote
// it.

#include <support/ManagerTestSupport.h>
#include <support/ValidaterTestSupport.h>

#include <depgraph/depgraph.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using managertest::TestSource;
using validater_test::kDumpVariable;
using validater_test::readFile;
using validater_test::ScopedEnv;
using validater_test::TempDir;

constexpr int kNodes = 3000;    // a record of some 60 KB: many times any stream buffer
constexpr int kQueries = 40;    // per manager

// A manager holding a chain of kNodes nodes of `type`, each naming the
// previous one as its parent.
struct ChainHost {
    explicit ChainHost(const std::string& type) {
        for (int i = 0; i < kNodes; ++i) {
            std::vector<NodeInfo> parents;
            if (i > 0) {
                parents.emplace_back(type, std::to_string(i - 1));
            }
            source.add(type, std::to_string(i), parents);
        }
        manager.registerObjectSource(type, source);
        manager.notify(INodeListener::ModifyNode, NodeInfo(type, std::to_string(kNodes - 1)));
        manager.refreshDependencies();
    }

    TestSource source;
    DependencyManager manager;
};

TEST(ConcurrentDumpTest, RecordsFromManagersOnSeveralThreadsNeverInterleave) {
    TempDir dir;
    const std::filesystem::path dumpFile = dir / "graph.dump";
    ScopedEnv env{kDumpVariable, dumpFile.string()};
    ChainHost left("left");
    ChainHost right("right");
    // Each manager's record, as it writes it when alone.
    auto recordOf = [&](const DependencyManager& manager) {
        manager.unreferencedNodes();
        std::string record = readFile(dumpFile);
        std::filesystem::remove(dumpFile);
        return record;
    };
    const std::string leftRecord = recordOf(left.manager);
    const std::string rightRecord = recordOf(right.manager);
    ASSERT_GT(leftRecord.size(), 40000u);
    ASSERT_EQ(leftRecord.rfind("++++++++++++++++\nIn DependencyValidater::unreferencedNodes\n", 0), 0u);

    auto query = [](const DependencyManager& manager) {
        for (int i = 0; i < kQueries; ++i) {
            manager.unreferencedNodes();
        }
    };
    std::thread first(query, std::cref(left.manager));
    std::thread second(query, std::cref(right.manager));
    first.join();
    second.join();

    const std::string text = readFile(dumpFile);
    std::size_t at = 0;
    int lefts = 0;
    int rights = 0;
    while (at < text.size()) {
        if (text.compare(at, leftRecord.size(), leftRecord) == 0) {
            ++lefts;
            at += leftRecord.size();
        } else if (text.compare(at, rightRecord.size(), rightRecord) == 0) {
            ++rights;
            at += rightRecord.size();
        } else {
            FAIL() << "no whole record at byte " << at << " of " << text.size() << ": "
                   << text.substr(at, 200);
        }
    }
    EXPECT_EQ(lefts, kQueries);
    EXPECT_EQ(rights, kQueries);
}

}  // namespace
