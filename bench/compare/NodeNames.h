// The name table of the two hand-written hosts: per type, the object source
// and a hash map from a node's name to the host's slot for it.
//
// Layout: a short vector of types, searched in order (hosts have few); per
// type one std::unordered_map<std::string, std::uint32_t>. A host keeps its
// per-node data in vectors indexed by the slot; this table holds no more.
#pragma once

#include <depgraph/depgraph.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bench {

// Finds a node's slot by type and name, or gives it the next slot with the
// object its type's source has for it.
class NodeNames {
public:
    // `host` begins the texts of the errors thrown ("baseline-hash").
    explicit NodeNames(std::string host) : host_(std::move(host)) {}

    // Objects of nodes of `type` come from `source`. One source per type.
    void registerObjectSource(const std::string& type, IUpdateableObjectSource& source) {
        for (Type& known : types_) {
            if (known.name == type) {
                known.source = &source;
                return;
            }
        }
        types_.push_back(Type{type, &source, {}});
    }

    // The slot of `node`. A node not found takes `nextSlot`, and its object,
    // from its type's source, goes to `created` (left null for a node found).
    // Throws std::runtime_error for a type without a source, or a name the
    // source has no object for (then nothing is added).
    std::uint32_t findOrCreate(const NodeInfo& node, std::uint32_t nextSlot,
                               IUpdateable*& created) {
        created = nullptr;
        Type& type = typeOf(node.type());
        const auto [slot, isNew] = type.index.try_emplace(node.name(), nextSlot);
        if (!isNew) {
            return slot->second;
        }
        IUpdateable* object = type.source->getUpdateable(node);
        if (object == nullptr) {
            type.index.erase(slot);
            throw std::runtime_error("No such updateable object " + node.name() + " of type " +
                                     node.type());
        }
        created = object;
        return nextSlot;
    }

    // The nodes whose slot `keep` accepts, in no particular order.
    template <typename Keep>
    std::vector<NodeInfo> select(Keep&& keep) const {
        std::vector<NodeInfo> nodes;
        for (const Type& type : types_) {
            for (const auto& [name, slot] : type.index) {
                if (keep(slot)) {
                    nodes.emplace_back(type.name, name);
                }
            }
        }
        return nodes;
    }

private:
    struct Type {
        std::string name;
        IUpdateableObjectSource* source;
        std::unordered_map<std::string, std::uint32_t> index;  // name -> slot
    };

    Type& typeOf(const std::string& type) {
        for (Type& known : types_) {
            if (known.name == type) {
                return known;
            }
        }
        throw std::runtime_error(host_ + ": no object source for type " + type);
    }

    std::string host_;
    std::vector<Type> types_;
};

}  // namespace bench
