// TypeNodes: the nodes of one type, by name.
//
// Every walk sees the nodes in name order (byte-wise, std::less), as the
// ordered map gives them; lookups by name go through a hash index kept
// beside it, so finding a node costs the same however many there are. The
// index refers to the map's own keys, which never move while stored.
//
// Internal to the library.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

class DependencyNode;

namespace depgraph {

class TypeNodes {
public:
    using Map = std::map<std::string, std::shared_ptr<DependencyNode>>;
    using iterator = Map::iterator;
    using const_iterator = Map::const_iterator;

    TypeNodes() = default;
    TypeNodes(const TypeNodes& other) : byName_(other.byName_) { rebuildIndex(); }
    TypeNodes& operator=(const TypeNodes& other) {
        if (this != &other) {
            TypeNodes copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    // Moving a map hands over its elements as they are, keys included, so
    // the index stays valid.
    TypeNodes(TypeNodes&&) noexcept = default;
    TypeNodes& operator=(TypeNodes&&) noexcept = default;

    iterator begin() { return byName_.begin(); }
    iterator end() { return byName_.end(); }
    const_iterator begin() const { return byName_.begin(); }
    const_iterator end() const { return byName_.end(); }
    std::size_t size() const { return byName_.size(); }
    bool empty() const { return byName_.empty(); }

    iterator find(const std::string& name) {
        const auto hit = index_.find(name);
        return hit == index_.end() ? byName_.end() : hit->second;
    }
    const_iterator find(const std::string& name) const {
        const auto hit = index_.find(name);
        return hit == index_.end() ? byName_.end() : const_iterator(hit->second);
    }

    // The entry for `name`, inserted empty when absent.
    std::shared_ptr<DependencyNode>& operator[](const std::string& name) {
        const auto hit = index_.find(name);
        if (hit != index_.end()) {
            return hit->second->second;
        }
        const iterator inserted = byName_.try_emplace(name).first;
        try {
            index_.emplace(inserted->first, inserted);
        } catch (...) {
            byName_.erase(inserted);
            throw;
        }
        return inserted->second;
    }

    void erase(iterator entry) {
        index_.erase(entry->first);
        byName_.erase(entry);
    }

private:
    void rebuildIndex() {
        index_.reserve(byName_.size());
        for (auto entry = byName_.begin(); entry != byName_.end(); ++entry) {
            index_.emplace(entry->first, entry);
        }
    }

    Map byName_;
    std::unordered_map<std::string_view, iterator> index_;
};

}  // namespace depgraph
