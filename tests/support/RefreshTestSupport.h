// Helpers for the refresh and update tests: a small host around one manager,
// exception capture, log normalisation, and object sources for very large
// graphs that build their objects on demand.
#pragma once

#include <support/TestHost.h>

#include <depgraph/depgraph.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define REFRESH_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REFRESH_TEST_UNDER_ASAN 1
#endif
#endif

namespace refresh_test {

#ifdef REFRESH_TEST_UNDER_ASAN
inline constexpr bool kUnderAsan = true;
#else
inline constexpr bool kUnderAsan = false;
#endif

using testhost::FunctionPruner;
using testhost::FunctionReporter;
using testhost::LogCapture;
using testhost::names;
using testhost::RecordingEventLogger;
using testhost::RecordingListener;
using testhost::TestNotFoundHandler;
using testhost::TestObject;
using testhost::TestSource;

// NodeInfos of one type, primary, in the given order.
inline std::vector<NodeInfo> infos(const std::string& type,
                                   std::initializer_list<const char*> nodeNames) {
    std::vector<NodeInfo> out;
    for (const char* name : nodeNames) {
        out.emplace_back(type, name);
    }
    return out;
}

// The words of a case table's text, split at white space.
inline std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;) {
        out.push_back(word);
    }
    return out;
}

// The node of a label "type/name".
inline NodeInfo nodeOf(const std::string& label) {
    const std::size_t slash = label.find('/');
    return NodeInfo(label.substr(0, slash), label.substr(slash + 1));
}

// One line of a case table's graph, "t/c: t/p a/q": the child's label and
// its parents in order.
struct GraphLine {
    std::string child;
    std::vector<NodeInfo> parents;
};

inline GraphLine parseGraphLine(const std::string& text) {
    std::vector<std::string> parts = words(text);
    GraphLine line;
    line.child = parts.at(0);
    line.child.pop_back();  // the ':'
    for (std::size_t i = 1; i < parts.size(); ++i) {
        line.parents.push_back(nodeOf(parts[i]));
    }
    return line;
}

// A host with one manager, one object source registered for every type it
// was given and a recording event logger. Every object added through add()
// appends its label ("type/name") to `order` when it is updated and then
// answers its `answer`; a test may replace onUpdate where it needs more.
class Host {
public:
    explicit Host(std::initializer_list<std::string> types = {"t"})
        : Host(std::vector<std::string>(types)) {}
    explicit Host(const std::vector<std::string>& types) {
        for (const std::string& type : types) {
            manager.registerObjectSource(type, source);
        }
        manager.setLogger(&events);
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    TestObject& add(const std::string& type, const std::string& name,
                    std::vector<NodeInfo> parents = {}) {
        TestObject& object = source.add(type, name, std::move(parents));
        TestObject* self = &object;
        object.onUpdate = [this, self] {
            order.push_back(self->label);
            return self->answer;
        };
        return object;
    }

    // Reports the node as modified (found or created, then pending).
    void modify(const NodeInfo& node) { manager.notify(INodeListener::ModifyNode, node); }
    void modify(const std::string& type, const std::string& name) { modify(NodeInfo(type, name)); }

    TestObject& object(const std::string& type, const std::string& name) {
        TestObject* found = source.find(type, name);
        if (found == nullptr) {
            throw std::logic_error("no test object " + type + "/" + name);
        }
        return *found;
    }
    int updates(const std::string& type, const std::string& name) {
        return object(type, name).updates;
    }

    // The events the logger heard that start with `event` ("CREATE", "DELETE").
    std::vector<std::string> eventsOf(const std::string& event) const {
        std::vector<std::string> out;
        for (const std::string& line : events.events) {
            if (line.rfind(event + " ", 0) == 0) {
                out.push_back(line.substr(event.size() + 1));
            }
        }
        return out;
    }

    TestSource source;
    RecordingEventLogger events;
    std::vector<std::string> order;  // labels of updated objects, in update order
    DependencyManager manager;
};

// The what() of the std::runtime_error that `call` throws, or "<no exception>".
// Exceptions of other types pass through, so the test reports them.
template <typename Call>
std::string runtimeErrorOf(Call&& call) {
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "<no exception>";
}

// The first line of every log record in `text`, with node addresses replaced
// by "@" and each given object's own printout replaced by "<label>". Lines
// that continue a node printout ("parent list sizes", "updateable address",
// "updateable info" and the empty line that ends a printout) are dropped;
// the " is ..." line that follows a printout inside a record is kept.
inline std::vector<std::string> recordLines(
    const std::string& text,
    const std::vector<std::pair<const IUpdateable*, std::string>>& objects = {}) {
    std::string normalised = text;
    for (const auto& [object, label] : objects) {
        std::ostringstream printout;
        printout << *object;
        const std::string from = printout.str();
        const std::string to = "<" + label + ">";
        for (std::size_t at = normalised.find(from); at != std::string::npos;
             at = normalised.find(from, at + to.size())) {
            normalised.replace(at, from.size(), to);
        }
    }
    static const std::regex address("this address [^ ]+");
    normalised = std::regex_replace(normalised, address, "this address @");

    std::vector<std::string> lines;
    std::istringstream in(normalised);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.rfind("parent list sizes ", 0) == 0 ||
            line.rfind("updateable address ", 0) == 0 || line.rfind("updateable info ", 0) == 0) {
            continue;
        }
        lines.push_back(line);
    }
    return lines;
}

// Ends the test process when the scope is still running after `limit`: a
// walk that is exponential in the depth of a graph never returns, and
// without this the test would hang until the runner gives up.
class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, std::string what)
        : what_(std::move(what)), thread_([this, limit] { watch(limit); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void watch(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!wake_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "Watchdog: %s did not finish in %lld s\n", what_.c_str(),
                         static_cast<long long>(limit.count()));
            std::abort();
        }
    }

    std::string what_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;  // last: starts once everything above exists
};

// A source for a chain of `length` nodes of one type, named "n0" ... and
// built on demand: the object of n<i> names n<i+1> as its only parent, the
// last one names none. Each object counts its calls and stamps its update
// with a running clock, so the update order can be checked without storing
// a log of a million entries.
class ChainSource : public IUpdateableObjectSource {
public:
    struct Link : IUpdateable {
        UpdateStatus update() override {
            ++updates;
            tick = ++chain->clock_;
            return index == chain->failing_ ? UpdateStatus(UpdateStatus::Error, "broken")
                                            : UpdateStatus(UpdateStatus::Updated, "");
        }
        std::vector<NodeInfo> getParentInfos() override {
            ++parentRequests;
            if (index + 1 == chain->links_.size()) {
                return {};
            }
            return {NodeInfo(chain->type_, name(index + 1))};
        }

        ChainSource* chain = nullptr;
        std::size_t index = 0;
        std::uint64_t tick = 0;
        int updates = 0;
        int parentRequests = 0;
    };

    ChainSource(std::string type, std::size_t length) : type_(std::move(type)), links_(length) {
        for (std::size_t i = 0; i < length; ++i) {
            links_[i].chain = this;
            links_[i].index = i;
        }
    }
    ChainSource(const ChainSource&) = delete;
    ChainSource& operator=(const ChainSource&) = delete;

    static std::string name(std::size_t index) { return "n" + std::to_string(index); }

    IUpdateable* getUpdateable(const NodeInfo& node) override {
        const std::string text = node.name();
        if (node.type() != type_ || text.size() < 2 || text[0] != 'n') {
            return nullptr;
        }
        std::size_t index = 0;
        for (std::size_t i = 1; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return nullptr;
            }
            index = index * 10 + static_cast<std::size_t>(text[i] - '0');
        }
        return index < links_.size() ? &links_[index] : nullptr;
    }

    // The object at `index` answers Error from now on (SIZE_MAX: none does).
    void failAt(std::size_t index) { failing_ = index; }

    const Link& link(std::size_t index) const { return links_[index]; }
    std::size_t size() const { return links_.size(); }
    const std::string& type() const { return type_; }

private:
    std::string type_;
    std::vector<Link> links_;
    std::uint64_t clock_ = 0;
    std::size_t failing_ = static_cast<std::size_t>(-1);
};

}  // namespace refresh_test
