// The exceptions of <depgraph/Errors.h>.
#include <depgraph/Errors.h>

#include <utility>

namespace depgraph {

// The data blocks stay out of the symbol table, as every internal name does.
struct DEPGRAPH_NO_EXPORT NodeNotFoundError::Data {
    NodeInfo node;
    std::optional<NodeInfo> requestedBy;
    bool typeHasSource;
};

// The text is built from `node` before the block is made; the block keeps its own copy, so the
// caller's NodeInfo may go away.
NodeNotFoundError::NodeNotFoundError(const NodeInfo& node, std::optional<NodeInfo> requestedBy,
                                     bool typeHasSource)
    : std::runtime_error("No such updateable object " + node.name() + " of type " + node.type()),
      data_(std::make_shared<const Data>(Data{node, std::move(requestedBy), typeHasSource})) {}

NodeNotFoundError::~NodeNotFoundError() = default;

// The reference points into the shared block and stays valid while this exception or a copy of it
// lives. As the class declares its destructor, it has no implicit move: a moved-from exception
// still has its data.
const NodeInfo& NodeNotFoundError::node() const noexcept { return data_->node; }

const std::optional<NodeInfo>& NodeNotFoundError::requestedBy() const noexcept {
    return data_->requestedBy;
}

bool NodeNotFoundError::typeHasSource() const noexcept { return data_->typeHasSource; }

// The name sits behind a shared pointer because copying a plain string could allocate, and so
// throw.
UnknownTypeError::UnknownTypeError(const std::string& type)
    : std::runtime_error("Invalid dependency node type: " + type),
      type_(std::make_shared<const std::string>(type)) {}

UnknownTypeError::~UnknownTypeError() = default;

const std::string& UnknownTypeError::type() const noexcept { return *type_; }

struct DEPGRAPH_NO_EXPORT CycleError::Data {
    std::vector<NodeInfo> cycle;
    std::vector<NodeInfo> listed;
};

// Nothing here compares the message with the two lists; the caller must pass ones that agree. For
// a lead-in a to the cycle b, c, `cycle` holds b and c while `listed` holds all three.
CycleError::CycleError(const std::string& message, std::vector<NodeInfo> cycle,
                       std::vector<NodeInfo> listed)
    : std::runtime_error(message),
      data_(std::make_shared<const Data>(Data{std::move(cycle), std::move(listed)})) {}

CycleError::~CycleError() = default;

const std::vector<NodeInfo>& CycleError::cycle() const noexcept { return data_->cycle; }

const std::vector<NodeInfo>& CycleError::listed() const noexcept { return data_->listed; }

}  // namespace depgraph
