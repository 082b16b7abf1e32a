// Helpers for the validater tests: named fake node addresses, a scripted way
// to record a graph, and a temporary dump file wired to the environment.
//
// Nothing here dereferences a node address; the addresses only have to be
// distinct, so they point into a private block of chars.
#pragma once

#include <depgraph/contracts/NodeInfo.h>
#include <depgraph/validater/DependencyValidater.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace validater_test {

inline constexpr const char* kDumpVariable = "ZEB_DEPMGR_DAG_DUMPFILE";

// `count` distinct fake node addresses, numbered 0..count-1. Owns the block
// of memory the addresses point into.
class FakeNodes {
public:
    explicit FakeNodes(std::size_t count) : block_(new char[count == 0 ? 1 : count]) {}

    DependencyNode* operator[](std::size_t i) const {
        return reinterpret_cast<DependencyNode*>(block_.get() + i);
    }
    std::size_t indexOf(const DependencyNode* node) const {
        return static_cast<std::size_t>(reinterpret_cast<const char*>(node) - block_.get());
    }

private:
    std::unique_ptr<char[]> block_;
};

// Fake nodes known by a short name ("A", "B", ...). Addresses are handed out
// in descending address order, so that anything that sorted by address would
// show up as a wrong order. Names a node as NodeInfo("job", name).
class NamedNodes {
public:
    static constexpr std::size_t kCapacity = 64;

    NamedNodes() : nodes_(kCapacity) {}

    DependencyNode* operator()(const std::string& name) {
        auto found = byName_.find(name);
        if (found != byName_.end()) {
            return found->second;
        }
        if (byName_.size() == kCapacity) {
            throw std::logic_error("too many named test nodes");
        }
        DependencyNode* node = nodes_[kCapacity - 1 - byName_.size()];
        byName_.emplace(name, node);
        names_.emplace(node, name);
        return node;
    }

    std::vector<DependencyNode*> operator()(const std::vector<std::string>& names) {
        std::vector<DependencyNode*> nodes;
        for (const std::string& name : names) {
            nodes.push_back((*this)(name));
        }
        return nodes;
    }

    // A default NodeInfo for an address that was never named, as the manager
    // does for a node it no longer knows.
    NodeInfo info(const DependencyNode* node) const {
        auto found = names_.find(node);
        return found == names_.end() ? NodeInfo() : NodeInfo("job", found->second);
    }

    std::string nameOf(const DependencyNode* node) const {
        auto found = names_.find(node);
        return found == names_.end() ? "?" : found->second;
    }

    std::function<NodeInfo(const DependencyNode*)> nodeToInfo() const {
        return [this](const DependencyNode* node) { return info(node); };
    }

private:
    FakeNodes nodes_;
    std::map<std::string, DependencyNode*> byName_;
    std::map<const DependencyNode*, std::string> names_;
};

// One addDependencies call: a child and its parents, by name.
struct Call {
    std::string child;
    std::vector<std::string> parents;
};
using Script = std::vector<Call>;

inline void record(DependencyValidater& validater, NamedNodes& nodes, const Script& script) {
    for (const Call& call : script) {
        // The child is named first so that it gets its address (and thus any
        // address order) before its parents, like its vertex index.
        DependencyNode* child = nodes(call.child);
        validater.addDependencies(child, nodes(call.parents));
    }
}

inline std::vector<std::string> namesOf(const NamedNodes& nodes,
                                        const std::vector<const DependencyNode*>& list) {
    std::vector<std::string> names;
    for (const DependencyNode* node : list) {
        names.push_back(nodes.nameOf(node));
    }
    return names;
}

// The message of a detected cycle that lists `lines` (one NodeInfo text each).
inline std::string cycleMessage(const std::vector<std::string>& lines) {
    std::string message = "Dag has cycles\nThe following nodes form a dependency cycle:\n";
    for (const std::string& line : lines) {
        message += line + "\n";
    }
    return message;
}

// Sets or unsets one environment variable for the guard's lifetime.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) {
            old_ = old;
        }
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A fresh temporary directory, removed with everything in it at the end.
class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "depgraph-validater-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary directory");
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    bool empty() const { return std::filesystem::is_empty(path_); }

private:
    std::filesystem::path path_;
};

// The whole content of a file, byte for byte ("" when it does not exist).
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// The bytes of one dump record: the header with `label`, one line per vertex
// ("type/name:" followed by " type/name" per out-edge), the footer.
inline std::string dumpRecord(const std::vector<std::string>& vertexLines,
                              const std::string& label =
                                  "In DependencyValidater::unreferencedNodes") {
    std::string record = "++++++++++++++++\n" + label + "\n++++++++++++++++\n";
    for (const std::string& line : vertexLines) {
        record += "\n" + line;
    }
    record += "\n----------------\n";
    return record;
}

}  // namespace validater_test
