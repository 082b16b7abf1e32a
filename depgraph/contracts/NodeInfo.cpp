#include <depgraph/contracts/NodeInfo.h>

#include <ostream>

NodeInfo::NodeInfo() : primary_(false), implementation_(false) {}

NodeInfo::NodeInfo(const std::string& type, const std::string& name, bool primary,
                   bool implementation)
    : type_(type), name_(name), primary_(primary), implementation_(implementation) {}

std::string NodeInfo::type() const { return type_; }
std::string NodeInfo::name() const { return name_; }
bool NodeInfo::isPrimary() const { return primary_; }
bool NodeInfo::isImplementation() const { return implementation_; }

bool isImplementationNode(const NodeInfo& node) { return node.isImplementation(); }

// Identity: type and name only. The members are compared directly, since the
// accessors return copies.
bool operator==(const NodeInfo& left, const NodeInfo& right) {
    return left.type_ == right.type_ && left.name_ == right.name_;
}

bool operator!=(const NodeInfo& left, const NodeInfo& right) { return !(left == right); }

// std::string compares its characters as unsigned char: byte-wise.
bool operator<(const NodeInfo& left, const NodeInfo& right) {
    const int byType = left.type_.compare(right.type_);
    return byType != 0 ? byType < 0 : left.name_.compare(right.name_) < 0;
}

std::size_t std::hash<NodeInfo>::operator()(const NodeInfo& node) const noexcept {
    const std::hash<std::string> hashString;
    const std::size_t typeHash = hashString(node.type_);
    // Combined unevenly, so that a type and name swapped, or split at
    // another byte, as a rule hash apart.
    return typeHash ^
           (hashString(node.name_) + 0x9e3779b97f4a7c15ULL + (typeHash << 6) + (typeHash >> 2));
}

std::ostream& operator<<(std::ostream& out, const NodeInfo& node) {
    // Written from the members directly: log records format their bodies even
    // when nobody reads them, and a stream that drops its input must not make
    // us copy strings first.
    return out << node.type_ << '/' << node.name_;
}

std::ostream& operator<<(std::ostream& out, const std::vector<NodeInfo>& nodes) {
    out << '[';
    const char* separator = "";
    for (const NodeInfo& node : nodes) {
        out << separator << node;
        separator = ", ";
    }
    return out << ']';
}
