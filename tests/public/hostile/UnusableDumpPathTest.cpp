// A dump file that cannot be written: the variable names a directory, a
// file in a folder that does not exist, a path below a regular file or a
// device, a place where nobody may create files, or nothing at all. The
// unreferenced-node queries still return their results and throw nothing,
// no file or folder appears anywhere, and the manager goes on working.
//
// The process may run as root, for whom permission bits stop nothing; every
// path used here fails for root too. The permission cases proper are added
// only for other users.

#include <support/TestHost.h>
#include <support/ValidaterTestSupport.h>

#include <depgraph/depgraph.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

using testhost::names;
using testhost::TestSource;
using validater_test::dumpRecord;
using validater_test::kDumpVariable;
using validater_test::readFile;
using validater_test::ScopedEnv;
using validater_test::TempDir;
using validater_test::writeFile;
using ::testing::ElementsAre;

// Every entry below `root`: its path, kind, permissions and, for files, content.
using Entry = std::tuple<std::string, fs::file_type, fs::perms, std::string>;

std::vector<Entry> snapshot(const fs::path& root) {
    std::vector<Entry> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const fs::file_status status = entry.symlink_status();
        entries.emplace_back(entry.path().string(), status.type(), status.permissions(),
                             status.type() == fs::file_type::regular ? readFile(entry.path()) : "");
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool existsQuietly(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

// A file name no other test and no earlier run uses.
std::string uniqueName(const std::string& what) {
    return "depgraph-unusable-dump-" + std::to_string(::getpid()) + "-" + what;
}

struct UnusablePath {
    std::string what;
    std::string value;                   // of the dump variable
    std::function<void()> prepare = {};  // makes what the path runs into
};

std::vector<UnusablePath> unusablePaths(const TempDir& dir) {
    const std::string folder = uniqueName("folder");
    std::vector<UnusablePath> paths = {
        {"an existing directory", (dir / folder).string(),
         [&dir, folder] { fs::create_directory(dir / folder); }},
        {"a missing folder", (dir / "missing" / uniqueName("missing.dump")).string()},
        {"two missing folders", (dir / "missing" / "deeper" / uniqueName("deeper.dump")).string()},
        {"a regular file as folder", (dir / "plain" / uniqueName("plain.dump")).string(),
         [&dir] { writeFile(dir / "plain", "kept as it is\n"); }},
        {"a device as folder", "/dev/null/" + uniqueName("device.dump")},
        {"the empty value", ""},
    };
    if (fs::exists("/proc/self")) {
        // procfs creates no files, whoever asks.
        paths.push_back({"a file in /proc", "/proc/" + uniqueName("proc.dump")});
    }
    if (::geteuid() != 0) {
        paths.push_back({"a folder without write permission",
                         (dir / "locked" / uniqueName("locked.dump")).string(),
                         [&dir] {
                             fs::create_directory(dir / "locked");
                             fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
                         }});
        const std::string readOnly = uniqueName("readonly.dump");
        paths.push_back({"a read-only file", (dir / readOnly).string(), [&dir, readOnly] {
                             writeFile(dir / readOnly, "earlier content\n");
                             fs::permissions(dir / readOnly, fs::perms::owner_read);
                         }});
    }
    return paths;
}

// A manager holding t/a, whose parent is t/b, both updated once.
struct SmallHost {
    SmallHost() {
        a = &source.add("t", "a", {NodeInfo("t", "b")});
        b = &source.add("t", "b");
        manager.registerObjectSource("t", source);
        manager.notify(INodeListener::ModifyNode, NodeInfo("t", "a"));
        manager.refreshDependenciesAndUpdateNodes();
    }

    TestSource source;
    testhost::TestObject* a = nullptr;
    testhost::TestObject* b = nullptr;
    DependencyManager manager;
};

TEST(UnusableDumpPathTest, QueriesAnswerAndNothingIsWrittenAnywhere) {
    const fs::path cwd = fs::current_path();
    const fs::path tmp = fs::temp_directory_path();
    const std::size_t count = unusablePaths(TempDir()).size();
    for (std::size_t i = 0; i < count; ++i) {
        TempDir dir;
        UnusablePath path = unusablePaths(dir)[i];
        SCOPED_TRACE(path.what + ": \"" + path.value + "\"");
        if (path.prepare) {
            path.prepare();
        }
        const std::vector<Entry> before = snapshot(dir.path());
        const fs::path base = fs::path(path.value).filename();

        {
            ScopedEnv env(kDumpVariable, path.value);
            SmallHost host;
            for (int query = 0; query < 2; ++query) {
                std::vector<NodeInfo> unreferenced;
                EXPECT_NO_THROW(unreferenced = host.manager.unreferencedNodes());
                EXPECT_THAT(names(unreferenced), ElementsAre("t/a"));
                EXPECT_NO_THROW(unreferenced = host.manager.unreferencedNodesOfType("t"));
                EXPECT_THAT(names(unreferenced), ElementsAre("t/a"));
            }

            // The manager goes on working.
            host.manager.notify(INodeListener::ModifyNode, NodeInfo("t", "b"));
            EXPECT_NO_THROW(host.manager.refreshDependenciesAndUpdateNodes());
            EXPECT_EQ(host.a->updates, 2);
            EXPECT_EQ(host.b->updates, 2);
            EXPECT_THAT(names(host.manager.unreferencedNodes()), ElementsAre("t/a"));
        }

        EXPECT_EQ(snapshot(dir.path()), before);
        if (path.what != "an existing directory" && path.what != "a read-only file") {
            EXPECT_FALSE(existsQuietly(path.value)) << "created";
        }
        if (!base.empty()) {
            EXPECT_FALSE(existsQuietly(cwd / base)) << "written to the working directory instead";
            EXPECT_FALSE(existsQuietly(tmp / base)) << "written to the temporary directory instead";
        }
    }
}

// The same host with a path that can be written: every query appends one
// record, so the case above would see anything the library wrote.
TEST(UnusableDumpPathTest, AWritablePathReceivesOneRecordPerQuery) {
    TempDir dir;
    ScopedEnv env(kDumpVariable, (dir / "graph.dump").string());
    SmallHost host;
    EXPECT_THAT(names(host.manager.unreferencedNodes()), ElementsAre("t/a"));
    EXPECT_THAT(names(host.manager.unreferencedNodesOfType("t")), ElementsAre("t/a"));
    const std::string record = dumpRecord({"t/a: t/b", "t/b:"});
    EXPECT_EQ(readFile(dir / "graph.dump"), record + record);
}

}  // namespace
