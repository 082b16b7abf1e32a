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
