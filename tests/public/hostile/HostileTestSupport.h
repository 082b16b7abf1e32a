// Helpers for the hostile-input tests: a lean host whose objects are keyed by
// the exact bytes of their type and name, an event log that keeps those
// bytes apart, and comparisons of node lists that stay readable when the
// strings are a mebibyte long or hold bytes a terminal cannot show.
//
// Everything here is host code: it uses the public surface of the library
// only. Nothing formats a whole string into a failure message.
#pragma once

#include <depgraph/depgraph.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace hostile_test {

// A node's identity as the host spells it: (type, name), compared byte-wise.
using NodeKey = std::pair<std::string, std::string>;

inline NodeInfo infoOf(const NodeKey& key) { return NodeInfo(key.first, key.second); }

inline std::vector<NodeInfo> infosOf(const std::vector<NodeKey>& keys) {
    std::vector<NodeInfo> infos;
    infos.reserve(keys.size());
    for (const NodeKey& key : keys) {
        infos.push_back(infoOf(key));
    }
    return infos;
}

// A short printable picture of a string: C escapes for every byte outside
// printable ASCII, and for long strings the length with the first and last
// few bytes.
inline std::string describe(const std::string& text) {
    const auto escape = [](const std::string& part) {
        std::ostringstream out;
        for (const char c : part) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x20 && byte < 0x7f && byte != '\\' && byte != '"') {
                out << c;
            } else {
                static const char* const digits = "0123456789abcdef";
                out << "\\x" << digits[byte >> 4] << digits[byte & 0xf];
            }
        }
        return out.str();
    };
    constexpr std::size_t kShown = 12;
    if (text.size() <= 2 * kShown) {
        return "\"" + escape(text) + "\"";
    }
    return "<" + std::to_string(text.size()) + " bytes: \"" + escape(text.substr(0, kShown)) +
           "\"...\"" + escape(text.substr(text.size() - kShown)) + "\">";
}

inline std::string describe(const NodeKey& key) {
    return describe(key.first) + "/" + describe(key.second);
}

// Whether `actual` names exactly the nodes of `expected`, in that order and
// byte for byte. On a mismatch tells where and how, without dumping lists.
inline ::testing::AssertionResult sameNodes(const std::vector<NodeKey>& actual,
                                            const std::vector<NodeKey>& expected) {
    const std::size_t common = std::min(actual.size(), expected.size());
    for (std::size_t i = 0; i < common; ++i) {
        const NodeKey& got = actual[i];
        if (got != expected[i]) {
            return ::testing::AssertionFailure()
                   << "element " << i << " is " << describe(got) << ", expected "
                   << describe(expected[i]) << " (" << actual.size() << " elements, "
                   << expected.size() << " expected)";
        }
    }
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << actual.size() << " elements, expected " << expected.size() << "; next is "
               << (actual.size() > common
                       ? "extra " + describe(actual[common])
                       : "missing " + describe(expected[common]));
    }
    return ::testing::AssertionSuccess();
}

inline std::vector<NodeKey> keysOf(const std::vector<NodeInfo>& infos) {
    std::vector<NodeKey> keys;
    keys.reserve(infos.size());
    for (const NodeInfo& info : infos) {
        keys.emplace_back(info.type(), info.name());
    }
    return keys;
}

inline ::testing::AssertionResult sameNodes(const std::vector<NodeInfo>& actual,
                                            const std::vector<NodeKey>& expected) {
    return sameNodes(keysOf(actual), expected);
}

// Whether two byte strings are equal; on a mismatch names the first
// differing offset and the bytes around it.
inline ::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) {
        return ::testing::AssertionSuccess();
    }
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
        ++at;
    }
    const std::size_t from = at < 40 ? 0 : at - 40;
    return ::testing::AssertionFailure()
           << actual.size() << " bytes, expected " << expected.size() << "; first difference at "
           << at << ": got " << describe(actual.substr(from, 80)) << ", expected "
           << describe(expected.substr(from, 80));
}

// Whether `nodes` are exactly the nodes type/<prefix><i> for i in [0, count)
// (decimal, no leading zeros), each once, in ascending byte order of their
// names; so "n10" comes before "n9". Checks a list of a million nodes
// without building a second one.
inline ::testing::AssertionResult indexedNodesInByteOrder(const std::vector<NodeInfo>& nodes,
                                                          const std::string& type,
                                                          const std::string& prefix,
                                                          std::size_t count) {
    if (nodes.size() != count) {
        return ::testing::AssertionFailure() << nodes.size() << " nodes, expected " << count;
    }
    std::string previous;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const std::string name = nodes[i].name();
        const std::string digits = name.substr(std::min(prefix.size(), name.size()));
        const bool wellFormed = nodes[i].type() == type && name.compare(0, prefix.size(), prefix) == 0 &&
                                !digits.empty() && digits.size() <= 18 &&
                                digits.find_first_not_of("0123456789") == std::string::npos &&
                                (digits.size() == 1 || digits[0] != '0');
        if (!wellFormed || std::stoull(digits) >= count) {
            return ::testing::AssertionFailure()
                   << "element " << i << " is " << describe(NodeKey(nodes[i].type(), name));
        }
        if (i > 0 && !(previous < name)) {
            return ::testing::AssertionFailure() << "element " << i << " (" << describe(name)
                                                 << ") does not come after " << describe(previous);
        }
        previous = name;
    }
    return ::testing::AssertionSuccess();
}

// A host object with parents set by the test; counts its calls and stamps
// each update from a clock it shares with its source.
struct Object : IUpdateable {
    UpdateStatus update() override {
        ++updates;
        tick = ++*clock;
        return answer;
    }
    std::vector<NodeInfo> getParentInfos() override {
        ++parentRequests;
        return parents;
    }

    std::vector<NodeInfo> parents;
    UpdateStatus answer{UpdateStatus::Updated, ""};
    std::uint64_t* clock = nullptr;
    std::uint64_t tick = 0;  // clock value at the latest update; 0 before any
    int updates = 0;
    int parentRequests = 0;
};

// An object source keyed by the exact (type, name) bytes. Register it for
// every type it serves; it answers null for anything it does not hold.
class Source : public IUpdateableObjectSource {
public:
    Object& add(const NodeKey& key, std::vector<NodeInfo> parents = {}) {
        std::unique_ptr<Object>& slot = objects_[key];
        if (!slot) {
            slot = std::make_unique<Object>();
            slot->clock = &clock_;
        }
        slot->parents = std::move(parents);
        return *slot;
    }

    Object& at(const NodeKey& key) { return *objects_.at(key); }

    IUpdateable* getUpdateable(const NodeInfo& node) override {
        ++asked;
        const auto found = objects_.find(NodeKey(node.type(), node.name()));
        return found == objects_.end() ? nullptr : found->second.get();
    }

    int asked = 0;

private:
    std::map<NodeKey, std::unique_ptr<Object>> objects_;
    std::uint64_t clock_ = 0;
};

// Every event the manager reported, with its type and name kept apart.
struct EventLog : IDependencyEventLogger {
    void logEvent(const std::string& event, const std::string& type,
                  const std::string& name) override {
        events.emplace_back(event, NodeKey(type, name));
    }

    // The nodes of every event with the given text, in the order reported.
    std::vector<NodeKey> of(const std::string& event) const {
        std::vector<NodeKey> keys;
        for (const auto& [text, key] : events) {
            if (text == event) {
                keys.push_back(key);
            }
        }
        return keys;
    }

    std::vector<std::pair<std::string, NodeKey>> events;
};

// What std::exception::what() can carry of `message`: a C string ends at
// the first NUL byte.
inline std::string visibleText(const std::string& message) {
    return message.substr(0, message.find('\0'));
}

}  // namespace hostile_test
